/*
 * Turns a message number into one line of sender and body, looked up by hashed key in weakly held
 * texts, with a fallback in the player's language when nothing is found.
 */
#include "career/StoryText.h"

#include "frontend/FEAssets.h"

namespace sorvanne::StoryText {
namespace {

// Every "^^", then every caret left, becomes one space.
std::string spacedCarets(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '^') {
            out += text[i];
            continue;
        }
        out += ' ';
        // Skipping the second caret makes a pair one space, so three carets in a row give two
        // spaces.
        if (i + 1 < text.size() && text[i + 1] == '^') ++i;
    }
    return out;
}

}  // namespace

bool es() {
    const auto texts = assets.lock();
    return !texts || texts->language() != "english";
}

std::string sms(int64_t n) {
    std::optional<std::string> body, sender;
    if (const auto texts = assets.lock()) {
        const std::string key = "SMS_MESSAGE_" + std::to_string(n);
        if ((body = texts->string(feHash(key)))) body = spacedCarets(*body);
        sender = texts->string(feHash(key + "_FROM"));
    }
    // The texts present, also empty ones, joined.
    std::string line = sender.value_or("");
    // The separator depends on the sender being present; a body alone goes without it.
    if (body) line += (sender ? ": " : "") + *body;
    if (line.empty()) return es() ? "Mensaje nuevo" : "New message";
    return line;
}

}  // namespace sorvanne::StoryText
