#include <gtest/gtest.h>

#include "RecordingBackend.h"
#include "platform/Consiste.h"
#include "platform/Picture.h"
#include "platform/Settings.h"
#include "records/Records.h"

using namespace ctb;

namespace {

struct CodeCase {
    const char* typed;
    const char* stored;  // empty: refused
    int level;
};

class AccountPicture : public ::testing::TestWithParam<CodeCase> {
protected:
    TDBPicture picture{QStringLiteral("9.9.99.999.9999")};
};

TEST_P(AccountPicture, NormalizesAndCountsLevels) {
    const CodeCase c = GetParam();
    const std::optional<QString> n = picture.normalize(QString::fromLatin1(c.typed));
    if (*c.stored == '\0') {
        EXPECT_FALSE(n) << c.typed << " → " << n.value_or("").toStdString();
    } else {
        ASSERT_TRUE(n) << c.typed;
        EXPECT_EQ(*n, QString::fromLatin1(c.stored));
    }
    EXPECT_EQ(picture.levelOf(QString::fromLatin1(c.typed)), c.level);
}

INSTANTIATE_TEST_SUITE_P(Codes, AccountPicture,
                         ::testing::Values(CodeCase{"1", "1", 1}, CodeCase{"1.1", "1.1", 2},
                                           CodeCase{"1.1.01", "1.1.01", 3}, CodeCase{"1.1.01.001", "1.1.01.001", 4},
                                           CodeCase{"1.1.01.001.0001", "1.1.01.001.0001", 5},
                                           CodeCase{"11010010001", "1.1.01.001.0001", 5}, CodeCase{"1101", "1.1.01", 3},
                                           CodeCase{"1.1.01.   .    ", "1.1.01", 3}, CodeCase{"1.1.01.", "1.1.01", 3},
                                           CodeCase{"1.1.1", "", 0}, CodeCase{"1.1.0", "", 0}, CodeCase{"11010", "", 0},
                                           CodeCase{"1.1.01.001.00011", "", 0}, CodeCase{"110100100011", "", 0},
                                           CodeCase{"1.A.01", "", 0}, CodeCase{"1-1-01", "", 0},
                                           CodeCase{"1.1.01001", "", 0}, CodeCase{"", "", 0}, CodeCase{".", "", 0}));

TEST(Picture, LevelsOfOtherPictures) {
    const TDBPicture p(QStringLiteral("99-999/9;1; "));
    EXPECT_EQ(p.GetTtNiveis(), 3);
    EXPECT_EQ(p.levelWidth(2), 3);
    EXPECT_EQ(p.levelWidth(4), 0);
    EXPECT_EQ(p.normalize("12345"), "12-345");
    EXPECT_EQ(p.normalize("12-345/6"), "12-345/6");
    EXPECT_FALSE(p.normalize("12/345-6"));
    EXPECT_TRUE(p.isLastLevel("123456"));
    EXPECT_EQ(TDBPicture(QString()).GetTtNiveis(), 0);
}

class PictureSettings : public ::testing::Test {
protected:
    void TearDown() override { Settings::instance().reset(); }
};

TEST_F(PictureSettings, AccountPictureComesFromTheSettings) {
    Settings::instance().reset();
    EXPECT_EQ(DBPict(ptContCtbl), "9.9.99.999.9999");
    EXPECT_EQ(DBPictObj().GetTtNiveis(), 5);
    EXPECT_EQ(DBPict(0), "");
    Settings::instance().setAccountPicture("9.99.999");
    EXPECT_EQ(DBPict(2), "9.99.999");
    EXPECT_EQ(DBPictObj(2).GetTtNiveis(), 3);
}

// ValidEx over a real account record set.
class ValidExTest : public test::WithBackend {
protected:
    void SetUp() override {
        WithBackend::SetUp();
        Settings::instance().reset();
        accounts.createEmpty();
        for (const char* code : {"1.1.01.001.0001", "1.1.01.001.0002", "2.1.01.001.0001"}) {
            accounts.append();
            accounts.field(u"CDCONTCTBL").setValue(QString::fromLatin1(code));
            accounts.field(u"NMCONTCTBL").setValue(QString("Conta ") + code);
            accounts.post();
        }
        accounts.first();
    }
    RecordSet accounts{"qryContCtbl", contCtblFields()};
    DataSource dts{"dtsContCtbl", &accounts};
};

TEST_F(ValidExTest, KnownCodeIsNormalizedAndLocated) {
    QString code = "11010010002";
    EXPECT_TRUE(ValidEx(&dts, ptContCtbl, code, {1}, {}, true));
    EXPECT_EQ(code, "1.1.01.001.0002");
    EXPECT_EQ(accounts.recNo(), 2);
    EXPECT_TRUE(screen.messages.empty());
}

TEST_F(ValidExTest, CodeNotFittingThePictureAbandons) {
    QString code = "1.1.1";
    EXPECT_THROW(ValidEx(&dts, ptContCtbl, code, {1}, {}, true), Abandon);
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_TRUE(screen.lastMessage().contains("1.1.1"));
    EXPECT_EQ(code, "1.1.1");

    EXPECT_FALSE(ValidEx(&dts, ptContCtbl, code, {1}, "Conta inválida.", false));
    EXPECT_EQ(screen.lastMessage(), "Conta inválida.");
}

TEST_F(ValidExTest, OptionOneLeavesAnUnknownCodeToTheCaller) {
    QString code = "9.9.99.999.9999";
    EXPECT_TRUE(ValidEx(&dts, ptContCtbl, code, {1}, {}, true));
    EXPECT_TRUE(screen.messages.empty());
    EXPECT_EQ(accounts.recNo(), 1);

    EXPECT_THROW(ValidEx(&dts, ptContCtbl, code, {}, {}, true), Abandon);
    EXPECT_EQ(screen.messages.size(), 1u);
}

TEST_F(ValidExTest, EmptyCodePasses) {
    QString code = " .  .  ";
    EXPECT_TRUE(ValidEx(&dts, ptContCtbl, code, {}, {}, true));
    EXPECT_TRUE(screen.messages.empty());
}

}  // namespace
