// physics.json: the sample cars' physics records with their crash keys, in the data's own units (lb·ft, mph, inches,
// millimetres, per cent). The numbers are invented for a 1450 kg rear-driven sports car with about
// 350 N·m, six gears and road tyres.
#include "SampleFiles.h"

namespace sample {
namespace {

Json view(double fov, double height, double lag, double angle, double stiffness, bool tilting) {
    return {{"FOV", {fov, fov - 4}},
            {"HEIGHT", {height, height}},
            {"LAG", {lag, lag}},
            {"ANGLE", {angle, angle}},
            {"STIFFNESS", {stiffness, stiffness}},
            {"LATOFFSET", {0.0, 0.0}},
            {"TILTING", {tilting, tilting}}};
}

Json cameras() {
    Json bumper = view(80, 0.6, 0.5, 0, 1, true);
    bumper["SELECTABLE"] = {true, true};
    Json close = view(78, 1.6, -4.5, 6, 0.6, false);
    close["SELECTABLE"] = {true, true};
    Json far = view(75, 2.2, -6.5, 8, 0.45, false);
    far["SELECTABLE"] = {true, true};
    // The hood view leaves SELECTABLE out: it is optional.
    return {{"bumper", bumper}, {"hood", view(76, 1.15, 0.2, 3, 1, true)}, {"close", close}, {"far", far}};
}

Json record(const std::string& model, int mass) {  // kg
    return {
        {"model", model},
        {"mass", mass},
        {"tensorScale", {1.0, 1.1, 1.0}},
        {"chassis",
         {{"WHEEL_BASE", 2.75},
          {"DRAG_COEFFICIENT", 0.42},
          {"AERO_COEFFICIENT", 0.012},
          {"AERO_CG", 48.0},
          {"FRONT_AXLE", 1.40},
          {"FRONT_WEIGHT_BIAS", 52.0},
          // Low enough that the centre of gravity keeps all four wheels down in ordinary corners.
          {"ROLL_CENTER", 10.0},
          {"SHOCK_BLOWOUT", 6.0},
          {"SHOCK_VALVING", {4.0, 4.0}},
          {"RIDE_HEIGHT", {5.0, 5.2}},
          {"SHOCK_STIFFNESS", {22.0, 20.0}},
          {"SHOCK_EXT_STIFFNESS", {30.0, 27.0}},
          {"SWAYBAR_STIFFNESS", {170.0, 110.0}},
          {"TRAVEL", {4.5, 4.8}},
          {"SPRING_STIFFNESS", {620.0, 560.0}},
          {"SPRING_PROGRESSION", {1.5, 1.5}},
          {"TRACK_WIDTH", {1.52, 1.54}},
          {"SHOCK_DIGRESSION", {0.35, 0.35}}}},
        {"tires",
         {{"SECTION_WIDTH", {245.0, 265.0}},
          {"ASPECT_RATIO", {40.0, 35.0}},
          {"RIM_SIZE", {18.0, 18.0}},
          // Road tyres: about 1 g in corners, the front letting go first; the rear grips enough
          // for the launch's wheelspin to end before first gear runs out.
          {"STATIC_GRIP", {0.95, 1.2}},
          {"DYNAMIC_GRIP", {0.8, 0.95}},
          {"GRIP_SCALE", {1.0, 1.05}},
          {"YAW_CONTROL", {0.2, 0.5, 0.8, 1.0}},
          {"YAW_SPEED", 1.0},
          {"STEERING", 1.0}}},
        {"engine",
         {// 1000 to 8000 rpm every 500 rpm; 260 lb·ft (352 N·m) at 5000 rpm. Whole numbers are
          // written as JSON integers, as a converter writes them; the reader takes them as floats.
          {"TORQUE", {150, 172, 193, 212, 228, 241, 251, 257, 260, 258, 253, 245, 234, 220, 204}},
          {"ENGINE_BRAKING", {0.15, 0.25, 0.35}},
          {"SPEED_LIMITER", {175, 5}},
          {"IDLE", 1000},
          {"MAX_RPM", 8000},
          {"RED_LINE", 7900},
          {"FLYWHEEL_MASS", 14.0}}},
        {"transmission",
         {// A very short first gear: a full-throttle launch spins the rear wheels until first runs out
          // at about 36 km/h, so the burn-out that pulls the car aside ends within about a second and a
          // half. Longer, first ran out at 49 km/h: the spin lasted two seconds, the car was turned
          // too far for the spinning rear to hold it, and it looped on the limiter unable to upshift.
          {"GEAR_RATIO", {3.4, 0.0, 7.5, 3.0, 1.9, 1.35, 1.08, 0.87}},
          {"GEAR_EFFICIENCY", {0.82, 1.0, 0.9, 0.91, 0.92, 0.93, 0.94, 0.93}},
          {"DIFFERENTIAL", {0.0, 0.35, 0.0}},
          {"FINAL_GEAR", 3.62},
          {"TORQUE_SPLIT", 0.0},
          {"TORQUE_CONVERTER", 0.0},
          {"CLUTCH_SLIP", 0.35},
          {"SHIFT_SPEED", 0.09},
          {"OPTIMAL_SHIFT", 0.85}}},
        // Brakes matched to that grip, so a stop does not lock the wheels.
        {"brakes", {{"BRAKES", {156.0, 114.0}}, {"BRAKE_LOCK", {0.55, 0.45}}, {"EBRAKE", 120.0}}},
        {"induction",
         {{"HIGH_BOOST", 0.0},
          {"LOW_BOOST", 0.0},
          {"SPOOL", 0.0},
          {"SPOOL_TIME_UP", 0.0},
          {"SPOOL_TIME_DOWN", 0.0},
          {"PSI", 0.0},
          {"VACUUM", 0.0}}},
        {"nos",
         {{"TORQUE_BOOST", 0.35},
          {"NOS_CAPACITY", 8.0},
          {"NOS_DISENGAGE", 0.5},
          {"FLOW_RATE", 1.0},
          {"RECHARGE_MIN", 45.0},
          {"RECHARGE_MAX", 20.0},
          {"RECHARGE_MIN_SPEED", 30.0},
          {"RECHARGE_MAX_SPEED", 120.0}}},
        // The driving model reads the first value of each list, crash physics all of them.
        {"rigidbody",
         {{"GRAVITY", -9.81},
          {"WALL_FRICTION", {0.25, 0.1}},
          {"GROUND_FRICTION", {0.6, 0.45}},
          {"WALL_ELASTICITY", {0.15, 0.0, 0.15}},
          {"GROUND_ELASTICITY", {0.05}},
          {"WORLD_MOMENT_SCALE", {1.5, 2.0, 1.5}},
          {"GROUND_MOMENT_SCALE", {1.2, 1.2, 1.2}},
          {"OBJ_FRICTION", {0.5, 0.3}},
          {"OBJ_ELASTICITY", {0.0, 0.0, 0.1}},
          {"OBJ_MOMENT_SCALE", {1.0, 1.0, 1.0, 0.0}},
          {"IMMOBILE_OBJECT_COLLISIONS", false},
          {"SLEEP_VELOCITY", 0.5},
          {"DRAG", {0.0, 0.0, 0.0}},
          {"DRAG_ANGULAR", {0.0, 0.0, 0.0}}}},
        {"cameras", cameras()},
    };
}

// Crash damage: hit points per zone weight, how hard a hit must be to count, and the shock after it.
Json damage(double hitPoints, double front, double side) {
    Json d = {{"FORCE", 20.0},  {"HIT_POINTS", hitPoints}, {"HP_THRESHOLD", 0.1},
              {"SHOCK_TIME", 3.0}, {"SHOCK_FORCE", 40.0},   {"SUPPRESS_DIST", 10.0}};
    for (const char* zone : {"DZ_FRONT", "DZ_REAR"}) d[zone] = {{"VisualScale", 1.0}, {"HitPointScale", front}};
    for (const char* zone : {"DZ_LEFT", "DZ_RIGHT", "DZ_LFRONT", "DZ_RFRONT", "DZ_LREAR", "DZ_RREAR"})
        d[zone] = {{"VisualScale", 1.0}, {"HitPointScale", side}};
    d["DZ_TOP"] = {{"VisualScale", 0.5}, {"HitPointScale", 0.5}};
    // DZ_BOTTOM left out: the zone takes no damage.
    return d;
}

Json copRecord(const std::string& model, int mass) {
    Json r = record(model, mass);
    // A few hard side rams wreck a police car.
    r["damage"] = damage(8, 1.0, 1.4);
    r["behaviors"] = {{"damage", "DamageCopCar"}};
    return r;
}

// Props' rigid-body sets: light knock-over props and heavy structures.
Json rigidBodySets() {
    return {{"smackable",
             {{"OBJ_FRICTION", {0.55, 0.35}},
              {"OBJ_ELASTICITY", {0.0, 0.0, 0.05}},
              {"OBJ_MOMENT_SCALE", {1.0, 1.0, 1.0, 0.0}},
              {"IMMOBILE_OBJECT_COLLISIONS", false},
              {"WALL_FRICTION", {0.2, 0.1}},
              {"WALL_ELASTICITY", {0.0, 0.0, 0.15}},
              {"GROUND_FRICTION", {0.55, 0.45}},
              {"GRAVITY", -9.8128},
              {"SLEEP_VELOCITY", 1.0},
              {"DRAG", {0.5, 0.5, 0.5}},
              {"DRAG_ANGULAR", {0.5, 0.5, 0.5}}}},
            {"heavy",
             {{"OBJ_FRICTION", {0.7, 0.5}},
              {"OBJ_ELASTICITY", {0.0, 0.0, 0.02}},
              {"OBJ_MOMENT_SCALE", {2.0, 2.0, 2.0, 4.0}},
              {"IMMOBILE_OBJECT_COLLISIONS", true},
              {"WALL_FRICTION", {0.4, 0.3}},
              {"WALL_ELASTICITY", {0.0, 0.0, 0.05}},
              {"GROUND_FRICTION", {0.8, 0.6}},
              {"GRAVITY", -9.8128},
              {"SLEEP_VELOCITY", 0.6},
              {"DRAG", {0.2, 0.2, 0.2}},
              {"DRAG_ANGULAR", {1.0, 1.0, 1.0}}}}};
}

Json physicsFile() {
    Json sedan = record("TRAF4DSEDA", 1350);
    sedan["damage"] = damage(800, 1.0, 1.2);
    Json player = record("BMWM3GTRE46", 1450);  // the player's car shows crash damage
    player["damage"] = damage(1000, 1.0, 1.2);
    return {{"rigidbodyspecs", rigidBodySets()},
            {"vehicles",
             {{"bmwm3gtre46", player},
              {"bmwm3gtr", record("BMWM3GTR", 1430)},
              {"entry_07", record("VANTIGO", 1380)},  // found only by its model name
              {"lumen", record("LUMEN", 1320)},
              {"copmidsize", copRecord("COPMIDSIZE", 1650)},
              {"copgto", copRecord("COPGTO", 1550)},
              {"traf4dseda", sedan},
              // Rivals' cars: the donor coupé and the open bins' fallbacks.
              {"rivalcoupe", record("RIVALCOUPE", 1400)},
              {"gti", record("GTI", 1250)},
              {"rx8", record("RX8", 1320)}}},
            {"controller", {{"PAD", {{{"device", "GAMEPAD"}, {"updateType", 0}, {"lowerDZ", 0.08}, {"upperDZ", 0.95}}}}}}};
}

}  // namespace

void writePhysicsData(const fs::path& out) {
    Json physics = physicsFile();
    // The quick race's cars; the sample has no BMWM3GTR model, so that one is never offered.
    for (const char* key : {"bmwm3gtre46", "bmwm3gtr", "rivalcoupe", "gti", "rx8"})
        physics["vehicles"][key]["playerUsable"] = true;
    // A second GTI record with its engine also under "upgrades": the quick race lists only "gti".
    Json& street = physics["vehicles"]["gti_street"] = physics["vehicles"]["gti"];
    street["upgrades"] = {{"engine", street["engine"]}};
    writeJson(out / "map-data" / "SLUS-24680" / "physics.json", physics);
}

}  // namespace sample
