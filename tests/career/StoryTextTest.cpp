/*
 * Checks how message texts are built from a language's string table and what appears when no text
 * is available. A test writes a small table to disk, loads it as assets and points the shared
 * StoryText::assets at them. That pointer does not own what it refers to, so a test must hold the
 * loaded assets in a local for as long as it queries texts.
 */
#include "career/StoryText.h"

#include "frontend/FEAssets.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace sorvanne {
namespace {

// Table keys are the name's hash as eight lowercase hex digits, zero-padded; the ninth char holds
// the terminator.
std::string key(const std::string& name) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", feHash(name));
    return hex;
}

// Front-end texts of one language with the given string table, and English as the fallback.
std::shared_ptr<const FEAssets> texts(const std::string& language, const std::string& table) {
    // The folder is shared by the calls of one run, so the language and the table's hash name a
    // separate subfolder for different tables.
    static test::TempFolder folder;
    const std::string root = language + std::to_string(std::hash<std::string>{}(table));
    folder.write(root + "/frontend/index.json",
                 R"({"format": 1, "languages": [")" + language + R"("], "packages": [], "fonts": [], "textures": {}})");
    folder.write(root + "/frontend/strings/" + language + ".json", table);
    return FEAssets::make(folder / root, nullptr, nullptr);
}

struct StoryTexts : ::testing::Test {
    // The pointer is static and would otherwise carry over into the next test.
    ~StoryTexts() override { StoryText::assets.reset(); }
};

TEST_F(StoryTexts, WithoutTextsEveryMessageIsNewAndSpanish) {
    StoryText::assets.reset();
    EXPECT_TRUE(StoryText::es());
    EXPECT_EQ(StoryText::sms(15), "Mensaje nuevo");
}

TEST_F(StoryTexts, SenderAndBodyJoinWithCaretsAsSpaces) {
    const auto spanish = texts("spanish", R"({")" + key("SMS_MESSAGE_15") + R"(": "A^^B^C", ")" +
                                              key("SMS_MESSAGE_15_FROM") + R"(": "Mia", ")" + key("SMS_MESSAGE_3") +
                                              R"(": "Solo cuerpo", ")" + key("SMS_MESSAGE_4_FROM") + R"(": "Solo remite", ")" +
                                              key("SMS_MESSAGE_6_FROM") + R"(": "", ")" + key("SMS_MESSAGE_6") +
                                              R"(": "sin remite", ")" + key("SMS_MESSAGE_7_FROM") + R"(": "", ")" +
                                              key("SMS_MESSAGE_7") + R"(": ""})");
    ASSERT_TRUE(spanish);
    StoryText::assets = spanish;
    EXPECT_TRUE(StoryText::es());
    EXPECT_EQ(StoryText::sms(15), "Mia: A B C");
    EXPECT_EQ(StoryText::sms(3), "Solo cuerpo");
    EXPECT_EQ(StoryText::sms(4), "Solo remite");
    // Message 5 has neither entry, unlike 7 below, whose entries exist and are empty.
    EXPECT_EQ(StoryText::sms(5), "Mensaje nuevo");
    // Texts that are there but empty still join.
    EXPECT_EQ(StoryText::sms(6), ": sin remite");
    EXPECT_EQ(StoryText::sms(7), ": ");
}

TEST_F(StoryTexts, InEnglishAMissingMessageIsNewInEnglish) {
    auto english = texts("english", "{}");
    ASSERT_TRUE(english);
    StoryText::assets = english;
    EXPECT_FALSE(StoryText::es());
    EXPECT_EQ(StoryText::sms(99), "New message");
    english.reset();
    EXPECT_TRUE(StoryText::es()) << "held weakly: gone with its owner";
}

}  // namespace
}  // namespace sorvanne
