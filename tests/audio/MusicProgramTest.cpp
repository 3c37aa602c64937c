/*
 * Runs small event programs on a music track and checks what they leave behind: variables, trace
 * lines, game callbacks, channel gain and the segments queued. Each test builds a project as JSON,
 * wraps it in a rig with short waves and fires events by number. An event runs its actions at
 * once, up to a wait if there is one; update() then resumes waiting programs and feeds segments to
 * the channel, so tests call it before they expect sound. Rendering moves the playing segment and
 * the gain ramp along.
 */
#include "MusicTrackTesting.h"

#include <limits>

namespace sorvanne {
namespace {

using namespace test;

constexpr int kRun = 0x100;

// The second integer packs the test above its low four bits and the source of the value within
// them: 9 << 4 compares a variable for equality, and 9 << 4 | 13 compares a track value.
json ifEq(int var, int value) { return act(1, 9 << 4, var, value); }
json ifNe(int var, int value) { return act(1, 17 << 4, var, value); }
json elseIfEq(int var, int value) { return act(1, 10 << 4, var, value); }
json endIf() { return act(1, 0x40, 0, 0); }

// A project of three variables (a = 0, b = 2, c = 0), one wave node and the programs given.
json programs(json actions, json more = json::array()) {
    json events = list({eventJson(kRun, "prog", std::move(actions))});
    for (const json& e : more) events.push_back(e);
    return {{"nodes", list({node(1, 0, list({br(0, 127, 0)}))})},
            {"events", events},
            {"vars", list({json{{"name", "a"}, {"value", 0}}, json{{"name", "b"}, {"value", 2}}, json{{"name", "c"}}})}};
}

TEST(MusicProgram, ConditionsNestAndChainLikeIfElseBlocks) {
    struct Case {
        const char* name;
        json actions;
        std::vector<int> vars;  // the first five
    };
    // In the first case a is 0, so the outer if fails. The nested if would hold by itself but lies
    // in a skipped body, and its end must close only itself: variables 3 and 4 stay 0, and 2
    // becomes 9 after the outer end. With no if open, end and else-if are passed over and the next
    // action runs.
    const Case cases[] = {
        {"if falso salta su cuerpo y el if anidado",
         list({ifEq(0, 1), setAction(3, 1), ifEq(0, 0), setAction(4, 1), endIf(), endIf(), setAction(2, 9)}), {0, 2, 9, 0, 0}},
        {"sólo el primer else-if verdadero",
         list({ifEq(0, 1), setAction(2, 1), elseIfEq(1, 2), setAction(3, 1), elseIfEq(1, 2), setAction(4, 1), endIf()}), {0, 2, 0, 1, 0}},
        {"else-if tras un if verdadero no corre", list({ifNe(1, 5), setAction(2, 1), act(1, 18 << 4, 1, 5), setAction(3, 1), endIf()}), {0, 2, 1, 0, 0}},
        {"end y else-if con la pila vacía", list({endIf(), elseIfEq(0, 0), setAction(2, 4)}), {0, 2, 4, 0, 0}},
        {"variable 20 lee 0 y no se fija", list({setAction(20, 5), ifEq(20, 0), setAction(2, 1), endIf()}), {0, 2, 1, 0, 0}},
        {"índice negativo", list({setAction(-1, 5), ifEq(-3, 0), setAction(3, 1), endIf()}), {0, 2, 0, 1, 0}},
        {"desconocida", list({act(1, 3 << 4, 0, 0), setAction(2, 1), act(7, 7, 0, 0), list({8, 6}), setAction(3, 1)}), {0, 2, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackRig rig(programs(c.actions), {{3200}});
        // The project names three variables, yet there are eight slots; the programs use the
        // unnamed ones as flags.
        ASSERT_EQ(rig.track->vars.size(), 8u);
        ASSERT_TRUE(rig.track->event(kRun));
        EXPECT_EQ(std::vector<int>(rig.track->vars.begin(), rig.track->vars.begin() + 5), c.vars);
        EXPECT_EQ(rig.count("T: condición desconocida 0x30"), std::string(c.name) == "desconocida" ? 1 : 0);
    }
}

TEST(MusicProgram, TrackValuesAndVariablesByName) {
    // Source 13: index 4 is 1 while the track plays, index 3 the part node.
    TrackRig rig(programs(list({act(1, 9 << 4 | 13, 4, 1), setAction(2, 1), endIf(), act(1, 9 << 4 | 13, 3, 0), setAction(3, 1), endIf(),
                                act(1, 9 << 4 | 13, 9, 0), setAction(4, 1), endIf()})),
                 {{3200}});
    // Nothing plays yet, so index 4 is not 1 and variable 2 stays 0. Index 9 stands for no known
    // value and reads 0.
    rig.track->event(kRun);
    EXPECT_EQ(rig.track->vars[2], 0);
    EXPECT_EQ(rig.track->vars[3], 1);
    EXPECT_EQ(rig.track->vars[4], 1);
    rig.track->setVar("b", 7);
    rig.track->setVar("nada", 9);
    EXPECT_EQ(rig.track->vars[1], 7);
    // The first run finds nothing playing and only jumps to node 0; update() starts it, so the
    // second run sees index 4 as 1.
    TrackRig playing(programs(list({act(1, 9 << 4 | 13, 4, 1), setAction(2, 1), endIf(), gotoAction(0)})), {{3200}});
    playing.track->event(kRun);
    playing.track->update(0);
    playing.track->event(kRun);
    EXPECT_EQ(playing.track->vars[2], 1);
}

TEST(MusicProgram, AWaitResumesWithItsConditionsOnceItsTimeHasCome) {
    // The else-if after the wait must see the if as taken.
    TrackRig rig(programs(list({ifEq(0, 0), act(2, 12, 500, 0), setAction(3, 1), elseIfEq(0, 0), setAction(4, 1), endIf(), setAction(5, 1)})),
                 {{3200}});
    rig.track->event(kRun);
    // The wait is 500 ms: three updates of 0.125 s reach 0.375, and the fourth reaches exactly
    // 0.5, as these steps have no rounding error.
    for (int i = 0; i < 3; ++i) {
        rig.track->update(0.125);
        EXPECT_EQ(rig.track->vars[3], 0);
    }
    rig.track->update(0.125);
    EXPECT_EQ(rig.track->vars[3], 1);
    EXPECT_EQ(rig.track->vars[4], 0);
    EXPECT_EQ(rig.track->vars[5], 1);
    // stop() drops a waiting program.
    rig.track->event(kRun);
    rig.track->stop(25);
    // The first run left a 1 here; without the reset, a dropped program could not be told from a
    // resumed one.
    rig.track->vars[3] = 0;
    rig.track->update(1);
    EXPECT_EQ(rig.track->vars[3], 0);
}

TEST(MusicProgram, PostedEventsAndGameCallbacks) {
    // A posted number is built from two operands, low half first: 5 and 1 make 0x10005. Zero in
    // both posts nothing and isn't traced as missing. The game call also has its operands swapped:
    // 7, 3 arrives as 3/7.
    TrackRig rig(programs(list({act(9, 0, 0, 0), act(9, 0, 5, 1), act(13, 15, 7, 3)}), list({eventJson(0x10005, "", list({setAction(2, 1)}))})),
                 {{3200}});
    rig.track->event(kRun);
    EXPECT_EQ(rig.track->vars[2], 1);
    EXPECT_EQ(rig.count("T: evento 0x10005"), 1);
    EXPECT_EQ(rig.count("no existe"), 0);
    EXPECT_EQ(rig.count("T: llamada al juego 3/7"), 1);
    EXPECT_EQ(rig.callbacks, (std::vector<std::pair<int64_t, int64_t>>{{3, 7}}));

    TrackRig alone(programs(list({act(13, 15, 7, 3)})), {{3200}}, false);
    alone.track->event(kRun);
    EXPECT_EQ(alone.count("T: llamada al juego 3/7"), 1);
}

// An action's integers are whatever 64 bits hold: a value is set, compared and called back with
// as it stands, never as its low 32 bits.
TEST(AllowanceMusic, ProgramIntegersAcrossSixtyFourBitsRunAsGiven) {
    for (const int64_t v : {int64_t(4294967295), int64_t(-4294967296), std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()}) {
        SCOPED_TRACE(v);
        // 4294967295 would become -1 and -4294967296 would become 0, so the second if, which
        // compares with this value, must fail.
        const int64_t low = int32_t(uint32_t(uint64_t(v)));  // what 32 bits would have kept
        // Written as raw lists because ifEq() takes int and would narrow the value before the
        // track saw it.
        TrackRig rig(programs(list({list({8, 6, 0, v}), list({1, 9 << 4, 0, v}), setAction(1, 1), endIf(),
                                    list({1, 9 << 4, 0, low}), setAction(2, 9), endIf(), list({13, 15, v, v})})),
                     {{3200}});
        ASSERT_EQ(rig.project->events[0].actions.size(), 8u);
        rig.track->event(kRun);
        EXPECT_EQ(rig.track->vars[0], v);
        EXPECT_EQ(rig.track->vars[1], 1);
        EXPECT_EQ(rig.track->vars[2], 0);
        EXPECT_EQ(rig.callbacks, (std::vector<std::pair<int64_t, int64_t>>{{v, v}}));
        EXPECT_EQ(rig.count("T: llamada al juego " + std::to_string(v) + "/" + std::to_string(v)), 1);
    }
}

TEST(MusicProgram, EventsPostingThemselvesStopNestingAtSixteen) {
    struct Case {
        const char* name;
        json program, more;
    };
    const Case cases[] = {
        {"a sí mismo", list({act(9, 0, kRun, 0), setAction(2, 7)}), json::array()},
        {"a través de otro", list({act(9, 0, 0x200, 0), setAction(2, 7)}), list({eventJson(0x200, "b", list({act(9, 0, kRun, 0)}))})},
        // Ten posts a level would make 10^16 runs; the count of runs stops it.
        {"diez veces", list({act(9, 0, kRun, 0), act(9, 0, kRun, 0), act(9, 0, kRun, 0), act(9, 0, kRun, 0), act(9, 0, kRun, 0),
                             act(9, 0, kRun, 0), act(9, 0, kRun, 0), act(9, 0, kRun, 0), act(9, 0, kRun, 0), act(9, 0, kRun, 0),
                             setAction(2, 7)}),
         json::array()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackRig rig(programs(c.program, c.more), {{3200}});
        EXPECT_TRUE(rig.track->event(kRun));
        // The action after the post still runs: a refused post is skipped and does not end the
        // program. The trace appears once per outer event, however many posts were refused.
        EXPECT_EQ(rig.track->vars[2], 7);
        EXPECT_EQ(rig.count("T: eventos anidados más de 16 veces"), 1);
        // A later post nests afresh and is traced again.
        rig.track->event(kRun);
        EXPECT_EQ(rig.count("T: eventos anidados más de 16 veces"), 2);
    }
}

TEST(MusicProgram, VolumeSetsAndFadesTheChannelGain) {
    TrackRig rig(programs(list({act(5, 12, 0, 1000)}), list({eventJson(0x200, "", list({act(8, 13, 64, 0)})),
                                                             eventJson(0x300, "", list({act(5, 12, 256 + 100, 0)}))})),
                 {{3200}});
    // 1000 ms is 32000 frames, hence the step. volume takes the final level at once, while the
    // channel gain is still on its way.
    rig.track->event(kRun);
    EXPECT_FLOAT_EQ(rig.channel->step, -1.0f / 32000);
    EXPECT_EQ(rig.channel->target, 0.0f);
    EXPECT_EQ(rig.track->volume, 0);
    rig.render(16000);
    EXPECT_NEAR(rig.channel->gain, 0.5f, 1e-3);
    // One frame more than the fade needs: the gain must stop at 0 and not go below.
    rig.render(16001);
    EXPECT_EQ(rig.channel->gain, 0.0f);
    rig.render(1000);
    EXPECT_EQ(rig.channel->gain, 0.0f);
    rig.track->event(0x200);
    EXPECT_FLOAT_EQ(rig.channel->gain, 64.0f / 127);
    EXPECT_EQ(rig.channel->step, 0.0f);
    // The fade's level is the low eight bits; no time sets it at once.
    rig.track->event(0x300);
    // 256 + 100 keeps only 100 of its low eight bits, on a scale where 127 is full gain.
    EXPECT_FLOAT_EQ(rig.channel->gain, 100.0f / 127);
    EXPECT_EQ(rig.track->volume, 100);
}

TEST(MusicProgram, JumpsAndStops) {
    // Node 0 loops 0.5 s; node 1 is the jump target.
    json graph = programs(list({gotoAction(0)}), list({eventJson(0x200, "", list({gotoAction(1)})), eventJson(0x300, "", list({act(4, 15, 0, 0)}))}));
    graph["nodes"].push_back(node(1, 1));
    TrackRig rig(graph, {{16000}});
    rig.track->event(kRun);
    EXPECT_FALSE(rig.poll().playing);
    rig.track->update(0);
    EXPECT_EQ(rig.poll().playing, std::pair(1, 0));
    EXPECT_EQ(rig.poll().queued, 1);
    // The queued repeat of node 0 never plays: node 1 follows.
    rig.track->event(0x200);
    EXPECT_EQ(rig.poll().queued, 0);
    rig.track->update(0);
    EXPECT_EQ(rig.poll().queued, 1);
    rig.render(16000);
    // Segment ids keep counting: 1 was the first pass of node 0, 2 its dropped repeat, so node 1
    // arrives as 3.
    EXPECT_EQ(rig.poll().playing, std::pair(3, 1));
    // A stop action fades and forgets the walk; the track stops once the audio is gone.
    rig.track->event(0x300);
    EXPECT_FALSE(rig.poll().playing);
    // The event alone doesn't set stopped; the next update() does.
    EXPECT_FALSE(rig.track->stopped);
    rig.track->update(0);
    EXPECT_TRUE(rig.track->stopped);
}

}  // namespace
}  // namespace sorvanne
