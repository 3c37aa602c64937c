#include "app/Fatal.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace sorvanne {
namespace {

// fatal() ends in exit(), which runs the static destructors: a forked copy of a process whose
// other threads (the software GPU's, the workers') are gone may wait on them for ever, so each
// death runs in a fresh process.
TEST(Fatal, WritesTheMessageAndExitsWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fatal("No se pudo leer /x/world.json: roto"), testing::ExitedWithCode(1),
                "^No se pudo leer /x/world.json: roto\n$");
}

TEST(Fatal, AlertShownOnlyWhenAllowed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The alert writes a marker so the parent can tell it ran.
    auto withAlert = [] {
        setFatalAlert([](const std::string& message) { std::fprintf(stderr, "[alerta] %s\n", message.c_str()); });
        fatal("sin datos");
    };
    {
        test::ScopedEnv env;
        env.set("SORVANNE_NO_ALERT", std::nullopt);
        EXPECT_EXIT(withAlert(), testing::ExitedWithCode(1), "sin datos\n\\[alerta\\] sin datos");
    }
    {
        test::ScopedEnv env;
        env.set("SORVANNE_NO_ALERT", "");
        EXPECT_EXIT(withAlert(), testing::ExitedWithCode(1), "^sin datos\n$");
    }
}

}  // namespace
}  // namespace sorvanne
