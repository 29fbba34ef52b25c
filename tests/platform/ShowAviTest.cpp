#include <gtest/gtest.h>

#include "RecordingBackend.h"
#include "platform/ShowAvi.h"
#include "records/Abandon.h"

using namespace ctb;

namespace {

class WaitIndicatorTest : public test::WithBackend {};

using Waits = std::vector<std::pair<bool, int>>;

TEST_F(WaitIndicatorTest, WaitIndicatorHiddenOnceEvenOnFailure) {
    EXPECT_THROW(
        {
            WaitIndicator wait(nullptr, avi::Carregando);
            EXPECT_TRUE(ShowAviActive());
            throw Abandon();
        },
        Abandon);
    EXPECT_FALSE(ShowAviActive());
    // The failure path of a caller may hide it again: nothing more reaches the screen.
    DeactiveShowAvi();
    EXPECT_EQ(screen.waits, (Waits{{true, 6}, {false, 6}}));
}

TEST_F(WaitIndicatorTest, ShowingAgainReplacesTheKind) {
    ActiveShowAvi(nullptr, avi::Conectando);
    ActiveShowAvi(nullptr, avi::Enviando);
    DeactiveShowAvi();
    EXPECT_EQ(screen.waits, (Waits{{true, 0}, {true, 1}, {false, 1}}));
}

}  // namespace
