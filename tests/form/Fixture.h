#pragma once
#include <gtest/gtest.h>
#include <sstream>
#include "platform/headless/HeadlessBackend.h"
#include "records/Abandon.h"

namespace ctb::form::testing {

// The headless backend as the application's user interface for one test: questions are
// answered from a queue, a modal form runs the test's own loop.
class WithBackend : public ::testing::Test {
protected:
    WithBackend() { app().setBackend(&backend); }
    ~WithBackend() override { app().setBackend(nullptr); }
    std::ostringstream out;
    headless::Transcript transcript{&out};
    headless::HeadlessBackend backend{transcript};
};

inline void refuse(const QString& text) {
    app().backend().message(MsgKind::Error, text);
    throw Abandon();
}

}  // namespace ctb::form::testing
