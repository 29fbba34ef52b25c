# make run: the desktop client on the embedded demo.  make test: every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test bench clean format format-check sanitize tsan tidy

all: build

deps:
	@scripts/deps.sh

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) --parallel $(JOBS)

run: build
	$(BUILD)/shell/ctb12100 --demo

test: format-check build
	scripts/test.sh $(BUILD)

# The sanitizer builds live in folders of their own; a finding fails the test it happens in.
SAN_SUPP := $(CURDIR)/scripts/sanitizers
# An instrumented compile takes up to 2 GB: at most four at a time, fewer when JOBS says so.
SAN_JOBS ?= $(shell j=$(JOBS); [ "$$j" -gt 4 ] 2>/dev/null && j=4; echo $$j)
# AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite.
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCTB_SANITIZE=address,undefined
	cmake --build build-asan --parallel $(SAN_JOBS)
	CTB_TEST_TIME_SCALE=3 ASAN_OPTIONS=detect_stack_use_after_return=1:strict_init_order=1 \
	LSAN_OPTIONS=suppressions=$(SAN_SUPP)/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1 scripts/test.sh build-asan

# ThreadSanitizer over the tests of the threaded pieces (ctest label "threaded").
TSAN_TARGETS := test_recordset test_server test_net test_tls ctb12100-server
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCTB_SANITIZE=thread
	cmake --build build-tsan --parallel $(SAN_JOBS) --target $(TSAN_TARGETS)
	@# die_after_fork=0: the kill tests start the server as a child process (fork, then exec).
	@# CTB_TEST_TIME_SCALE: the deadlines of tests that wait on another process (kill tests).
	CTB_TEST_TIME_SCALE=5 TSAN_OPTIONS=suppressions=$(SAN_SUPP)/tsan.supp:second_deadlock_stack=1:die_after_fork=0 \
	scripts/test.sh build-tsan -L threaded

# clang-tidy (.clang-tidy) over the C++ files changed since TIDY_BASE, committed or not; the
# headers they include are checked with them.
TIDY_BASE ?= main
tidy: configure
	@files=$$( { git diff --name-only --diff-filter=d $$(git merge-base $(TIDY_BASE) HEAD) -- '*.cpp'; \
	            git ls-files --others --exclude-standard -- '*.cpp'; } | sort -u); \
	if [ -z "$$files" ]; then echo "tidy: no C++ file changed since $(TIDY_BASE)"; \
	else echo "$$files" | xargs -P $(JOBS) -n 1 clang-tidy -p $(BUILD) --quiet; fi

bench: build
	scripts/bench.sh $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails on any tracked C++ file that clang-format (.clang-format) would change.
format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD)
