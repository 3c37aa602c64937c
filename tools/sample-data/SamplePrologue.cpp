// The prologue's mission scripts: three of the bin-16 races (a phone call that ends the race, a
// scripted cop, a sabotaged engine and the arrest that sends the player to the car lot) and the drive to the
// safehouse garage, an activity on a two-template chain with a trigger at the garage.
#include "SampleCity.h"
#include "SampleFiles.h"
#include "SampleScripts.h"

namespace sample {
namespace prologue {
namespace {

constexpr const char* kDrive = "race_bin_16/drive_to_safe_house";
constexpr const char* kDriveTemplate = "race_bin_16/drive_template";
constexpr const char* kActivityBase = "race_bin_16/activity";
// The arrival zone: on the road x = 400, 25 m up the street from the safehouse garage's door, so
// a car standing in it is not yet at the door and the garage stays shut.
constexpr float kArrivalX = 392, kArrivalY = 450;

lua::Func body(std::string_view text) { return lua::assemble(text, {}, 3); }

}  // namespace
}  // namespace prologue

std::vector<ScriptHandler> prologueHandlers() {
    using prologue::body;
    const std::string callRace = "PROLOGO_16.1.0", copRace = "PROLOGO_16.2.3", sabotageRace = "PROLOGO_16.2.1";
    return {
        // The phone rings at the start; nine seconds into the call the screen fades and the race ends,
        // late enough for a race capture (past 8 s on the clock) and before the car reaches the finish.
        {"Prologue_16_1_0_racing_enter", callRace, "racing", "stateenter",
         body("GETGLOBAL 3 k\"ECellCall\"; LOADK 4 k10; CALL 3 2 1; RETURN 0 1")},
        {"Prologue_16_1_0_racing_call", callRace, "racing", "notifycellcallstarted",
         body("GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"SetTimer\"; LOADK 4 k\"fin_llamada\"; LOADK 5 k9;"
              "CALL 3 3 1; RETURN 0 1")},
        {"Prologue_16_1_0_racing_timer", callRace, "racing", "notifytimer",
         body("GETGLOBAL 3 k\"EFadeScreenNoLoadingBarOn\"; CALL 3 1 1; GETGLOBAL 3 k\"ChangeState\";"
              "LOADK 4 k\"postrace\"; CALL 3 2 1; RETURN 0 1")},
        {"Prologue_16_1_0_postrace_enter", callRace, "postrace", "stateenter",
         body("GETGLOBAL 3 k\"EFadeScreenNoLoadingBarOff\"; CALL 3 1 1; RETURN 0 1")},
        // A cop joins behind the grid; it gives up after three seconds so the race is never a bust.
        {"Prologue_16_2_3_racing_enter", copRace, "racing", "stateenter",
         body("GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"SpawnCop\"; GETTABLE 4 0 k\"policia\"; LOADK 5 k\"copmidsize\";"
              "CALL 3 3 1; GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"SetTimer\"; LOADK 4 k\"abandono\"; LOADK 5 k3;"
              "CALL 3 3 1; RETURN 0 1")},
        {"Prologue_16_2_3_racing_timer", copRace, "racing", "notifytimer",
         body("GETGLOBAL 3 k\"EBailPursuit\"; CALL 3 1 1; GETGLOBAL 3 k\"Game\";"
              "GETTABLE 3 3 k\"NoNewPursuitsOrCops\"; CALL 3 1 1; RETURN 0 1")},
        // The engine blows ten seconds in, past the race capture. The player reads that while the
        // car rolls to a stop, then the police's message, and only then is taken to the car lot and
        // the race is over: each text stays on the screen until the next one.
        {"Prologue_16_2_1_racing_enter", sabotageRace, "racing", "stateenter",
         body("GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"SabotageEngine\"; LOADK 4 k0; LOADK 5 k10; CALL 3 3 1;"
              "RETURN 0 1")},
        {"Prologue_16_2_1_racing_blown", sabotageRace, "racing", "notifyengineblown",
         body("GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"SetTimer\"; LOADK 4 k\"detencion\"; LOADK 5 k3; CALL 3 3 1;"
              "GETGLOBAL 3 k\"ChangeState\"; LOADK 4 k\"averiado\"; CALL 3 2 1; RETURN 0 1")},
        {"Prologue_16_2_1_broken_timer", sabotageRace, "averiado", "notifytimer",
         body("GETGLOBAL 3 k\"EAddSMS\"; LOADK 4 k16; CALL 3 2 1; GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"SetTimer\";"
              "LOADK 4 k\"concesionario\"; LOADK 5 k3; CALL 3 3 1; GETGLOBAL 3 k\"ChangeState\";"
              "LOADK 4 k\"detenido\"; CALL 3 2 1; RETURN 0 1")},
        {"Prologue_16_2_1_arrested_timer", sabotageRace, "detenido", "notifytimer",
         body("GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"JumpToCarLot\"; CALL 3 1 1; GETGLOBAL 3 k\"ChangeState\";"
              "LOADK 4 k\"postrace\"; CALL 3 2 1; RETURN 0 1")},
        // The drive: the base template texts the player, the drive template turns the GPS on and
        // moves on, the activity points the GPS at the garage and ends at its trigger.
        {"Prologue_activity_initial_enter", prologue::kActivityBase, "initial", "stateenter",
         body("GETGLOBAL 3 k\"EAddSMS\"; LOADK 4 k15; CALL 3 2 1; RETURN 0 1")},
        {"Prologue_drive_template_initial_enter", prologue::kDriveTemplate, "initial", "stateenter",
         body("GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"ShowGPS\"; LOADBOOL 4 1 0; CALL 3 2 1;"
              "GETGLOBAL 3 k\"ChangeState\"; LOADK 4 k\"driving\"; CALL 3 2 1; RETURN 0 1")},
        {"Prologue_drive_driving_enter", prologue::kDrive, "driving", "stateenter",
         body("GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"NavigatePlayerTo\"; GETTABLE 4 0 k\"safehouse_garage\";"
              "CALL 3 2 1; RETURN 0 1")},
        {"Prologue_drive_driving_trigger", prologue::kDrive, "driving", "triggerenter",
         body("GETGLOBAL 3 k\"ChangeState\"; LOADK 4 k\"at_target\"; CALL 3 2 1; RETURN 0 1")},
        // On arrival the player is told how to save; the safehouse intro ends the activity, so it
        // comes last.
        {"Prologue_drive_at_target_enter", prologue::kDrive, "at_target", "stateenter",
         body("GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"ShowGPS\"; LOADBOOL 4 0 0; CALL 3 2 1;"
              "GETGLOBAL 3 k\"EAddSMS\"; LOADK 4 k17; CALL 3 2 1; GETGLOBAL 3 k\"Game\";"
              "GETTABLE 3 3 k\"NotifyActivityFinsihed\"; CALL 3 1 1; GETGLOBAL 3 k\"Game\";"
              "GETTABLE 3 3 k\"DoSafeHouseIntro\"; GETTABLE 4 0 k\"safehouse_garage\"; CALL 3 2 1; RETURN 0 1")},
    };
}

Json prologueCollections() {
    using namespace prologue;
    auto collection = [](const std::string& name, const Json& parent, const Json& values) {
        Json c = {{"name", name}, {"values", values}};
        if (!parent.is_null()) c["parent"] = parent;
        return c;
    };
    return {collection("PROLOGO_16.2.3", nullptr, {{"Cops", true}}),
            // 60 m behind the grid on the avenue y = 100.
            collection("PROLOGO_16.2.3/policia", nullptr, {{"Position", {90, 100, city::kGroundZ}}, {"Rotation", 0}}),
            collection(kActivityBase, nullptr, {{"Title", "prologo"}}),
            collection(kDriveTemplate, kActivityBase, {{"GPS", true}}),
            collection(kDrive, kDriveTemplate, {{"Title", "al refugio"}}),
            collection(std::string(kDrive) + "/safehouse_garage", "planetrigger",
                       {{"Position", {kArrivalX, kArrivalY, city::kGroundZ}}, {"Width", 30}})};
}

}  // namespace sample
