/*
 * Checks the path from raw pad input to game input, and from car feedback back to the pad. Generic
 * and PS2 pads take element values through handle, which fills hat, axes and buttons, while a
 * DualShock 3 takes whole reports through receive. The read functions turn either into a PadState,
 * and menuButtons into menu presses. A pad remembers held buttons, so repeated reads of the same
 * input can differ. Rumble goes the other way, from setDS3 or Controllers::update to the device.
 */
#include "input/Controllers.h"
#include "input/HIDPads.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using platform::HidValue;
using Bytes = std::vector<std::uint8_t>;

// Records what the pad service sends to a device.
class RecordingDevice : public platform::HidDevice {
public:
    explicit RecordingDevice(std::vector<Bytes>& sent) : sent_(sent) {}
    bool sendFeatureReport(const Bytes& report) override {
        sent_.push_back(report);
        return true;
    }
    bool writeOutputReport(const Bytes& report) override {
        sent_.push_back(report);
        return true;
    }

private:
    // A reference to the test's own vector, which must still exist whenever the pad sends.
    std::vector<Bytes>& sent_;
};

std::shared_ptr<HIDPads::Pad> makePad(HIDPads::Kind kind, std::vector<Bytes>* sent = nullptr) {
    std::unique_ptr<platform::HidDevice> device;
    if (sent) device = std::make_unique<RecordingDevice>(*sent);
    return std::make_shared<HIDPads::Pad>(std::move(device), kind, 0, 0, "pad");
}

// A DualShock 3 report with the given bits of bytes 2 and 3 set and centred sticks.
std::array<std::uint8_t, 64> ds3Report(std::uint8_t byte2, std::uint8_t byte3) {
    std::array<std::uint8_t, 64> r{};
    r[0] = 1;
    r[2] = byte2;
    r[3] = byte3;
    // Zero would mean fully left or up here, so a resting stick needs the middle value in all four
    // bytes.
    r[6] = r[7] = r[8] = r[9] = 128;
    return r;
}

TEST(HIDPadsTest, KindsByVendorAndProduct) {
    EXPECT_EQ(HIDPads::kindOf(0x054C, 0x0268), HIDPads::Kind::ds3);
    // Vendor and product must both match: 0x8866 is a PS2 adapter but 0x8867 of the same vendor is
    // generic, and 0x05C4 does not become a DualShock 3 by its vendor alone.
    EXPECT_EQ(HIDPads::kindOf(0x0925, 0x8866), HIDPads::Kind::ps2);
    EXPECT_EQ(HIDPads::kindOf(0x0925, 0x8867), HIDPads::Kind::generic);
    EXPECT_EQ(HIDPads::kindOf(0x054C, 0x05C4), HIDPads::Kind::generic);
    EXPECT_EQ(HIDPads::ps2Adapters.size(), 7u);
}

TEST(HIDPadsTest, ElementValuesBecomeHatAxesAndButtons) {
    auto pad = makePad(HIDPads::Kind::generic);
    struct HatCase {
        // Hats end up on a scale of eight directions, with 8 for centred. The minimum is taken off
        // first, so 3 in 1..8 gives 2; a four-way hat is doubled, so 3 in 0..3 gives 6; a value
        // outside the range, such as 4 in 0..3, gives 8.
        int min, max, value, hat;
    } hats[] = {{0, 3, 0, 0}, {0, 3, 1, 2}, {0, 3, 2, 4}, {0, 3, 3, 6}, {0, 3, 4, 8},
                {1, 8, 3, 2}, {0, 7, 7, 7}, {0, 7, 8, 8}, {0, 7, -1, 8}};
    for (const auto& c : hats) {
        pad->handle({1, 0x39, c.min, c.max, c.value});
        EXPECT_EQ(pad->hat, c.hat) << c.min << ".." << c.max << " = " << c.value;
    }
    pad->handle({1, 0x30, 0, 255, 128});
    // The range is mapped to -1..1: 2 * 128 / 255 - 1 = 0.00392, so the middle byte is not exactly
    // zero.
    EXPECT_NEAR(pad->axes[0x30], 0.00392f, 1e-5f);
    pad->handle({1, 0x31, 0, 0, 0});  // no range: ignored
    EXPECT_FALSE(pad->axes.count(0x31));
    pad->handle({9, 3, 0, 1, 1});
    pad->handle({2, 0xC4, 0, 255, 255});  // another page: ignored
    EXPECT_TRUE(pad->buttons[3]);
    EXPECT_EQ(pad->axes.size(), 1u);
}

TEST(HIDPadsTest, DualShock3ReportParse) {
    auto pad = makePad(HIDPads::Kind::ds3);
    // The pad must stay neutral until its first report, as zero stick bytes would mean full
    // deflection.
    EXPECT_EQ(HIDPads::readDS3(*pad), PadState{});  // no report yet

    auto r = ds3Report(0x10 | 0x02, 0x40 | 0x20);  // Up, L3; Cross, Circle
    r[6] = 255;  // stick fully right
    r[9] = 0;    // right stick fully up
    r[18] = 51;  // L2 at 0.2
    pad->receive(r.data(), r.size());
    PadState s = HIDPads::readDS3(*pad);
    EXPECT_EQ(s.steer, 1.0f);
    EXPECT_EQ(s.gas, 1.0f);
    EXPECT_FLOAT_EQ(s.brake, 0.2f);
    EXPECT_EQ(s.handBrake, 1.0f);
    EXPECT_TRUE(s.nos && s.lookBack && s.shiftUp);
    EXPECT_FALSE(s.shiftDown);

    // A short report overwrites just the bytes it has: byte 2 becomes 0x80 while byte 3 keeps 0x40
    // | 0x20 = 0x60. An empty one leaves byte 2 as it was.
    const std::uint8_t shortReport[] = {1, 0, 0x80};  // later bytes keep their values
    pad->receive(shortReport, sizeof shortReport);
    EXPECT_EQ(pad->report[3], 0x60);
    pad->receive(shortReport, 0);
    EXPECT_EQ(pad->report[2], 0x80);
}

TEST(HIDPadsTest, DualShock3PairedButtonsSampleTheSecondOnlyWhenTheFirstDidNotFire) {
    auto pad = makePad(HIDPads::Kind::ds3);
    auto both = ds3Report(0x20 | 0x01, 0x10 | 0x80);  // Right, Select; Triangle, Square
    pad->receive(both.data(), both.size());
    // Two buttons share each action, and the second is looked at only if the first gave no press.
    // Here Triangle and Square fire and leave Right and Select unremembered; on the next read
    // those still look new, and by the third all four are known as held.
    PadState first = HIDPads::readDS3(*pad);
    EXPECT_TRUE(first.nextCamera && first.reset);
    PadState second = HIDPads::readDS3(*pad);
    EXPECT_TRUE(second.nextCamera && second.reset);  // Right and Select only now
    PadState third = HIDPads::readDS3(*pad);
    EXPECT_FALSE(third.nextCamera || third.reset);
}

TEST(HIDPadsTest, GenericAndPS2ButtonTables) {
    struct Case {
        HIDPads::Kind kind;
        int button;
        PadState expected;
    } cases[] = {
        {HIDPads::Kind::generic, 8, {.gas = 1.0f}},
        {HIDPads::Kind::generic, 7, {.brake = 1.0f}},
        {HIDPads::Kind::generic, 6, {.handBrake = 1.0f}},
        {HIDPads::Kind::generic, 5, {.lookBack = true}},
        {HIDPads::Kind::generic, 4, {.nextCamera = true}},
        {HIDPads::Kind::generic, 3, {.reset = true}},
        {HIDPads::Kind::generic, 10, {.toggleFreeCamera = true}},
        {HIDPads::Kind::ps2, 6, {.gas = 1.0f}},
        {HIDPads::Kind::ps2, 5, {.brake = 1.0f}},
        {HIDPads::Kind::ps2, 8, {.handBrake = 1.0f}},
        {HIDPads::Kind::ps2, 7, {.lookBack = true}},
        {HIDPads::Kind::ps2, 1, {.nextCamera = true}},
        {HIDPads::Kind::ps2, 4, {.reset = true}},
        {HIDPads::Kind::ps2, 2, {.nos = true}},
    };
    for (const auto& c : cases) {
        auto pad = makePad(c.kind);
        // A new pad per case keeps a held button from hiding a press in the next case. Comparing
        // the whole state also shows that the button sets nothing else.
        pad->buttons[c.button] = true;
        EXPECT_EQ(HIDPads::readGeneric(*pad), c.expected) << HIDPads::rawValue(c.kind) << " button " << c.button;
    }
}

TEST(HIDPadsTest, GenericSticksAndHat) {
    auto pad = makePad(HIDPads::Kind::generic);
    pad->handle({1, 0x30, 0, 255, 0});    // fully left
    pad->handle({1, 0x34, 0, 255, 0});    // Ry up: gas while there is no Rz
    pad->handle({1, 0x39, 0, 7, 6});      // hat left
    PadState s = HIDPads::readGeneric(*pad);
    EXPECT_EQ(s.steer, -1.0f);
    EXPECT_EQ(s.gas, 1.0f);
    EXPECT_TRUE(s.prevCamera);
    pad->handle({1, 0x35, 0, 255, 255});  // Rz down wins over Ry once present
    pad->handle({1, 0x39, 0, 7, 1});      // a diagonal counts as nothing
    s = HIDPads::readGeneric(*pad);
    // Ry still stands at its top, yet gives no gas, because Rz has taken over both pedals.
    EXPECT_EQ(s.gas, 0.0f);
    EXPECT_EQ(s.brake, 1.0f);
    EXPECT_FALSE(s.shiftUp || s.prevCamera || s.nextCamera);
}

TEST(HIDPadsTest, DualShock3OutputReportIsExact) {
    const Bytes expected = {0x01, 0x00, 0xFF, 0x01, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF,
                            0x27, 0x10, 0x00, 0x32, 0xFF, 0x27, 0x10, 0x00, 0x32, 0xFF, 0x27, 0x10,
                            0x00, 0x32, 0xFF, 0x27, 0x10, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The arguments are the weak motor, then the strong one; they land in bytes 3 and 5.
    EXPECT_EQ(HIDPads::ds3OutputReport(1, 0x80), expected);
}

TEST(HIDPadsTest, SetDS3SkipsRepeatsOfARunningMotorButAlwaysSendsOff) {
    std::vector<Bytes> sent;
    auto pad = makePad(HIDPads::Kind::ds3, &sent);
    HIDPads::setDS3(*pad, 0.5f, 0.0f);
    HIDPads::setDS3(*pad, 0.5f, 0.0f);
    ASSERT_EQ(sent.size(), 1u);
    // 0.5 * 255 = 127.5 is cut down to 127. The weak motor is sent as 0 or 1 with a threshold of
    // 0.3, so 0.31 below turns it on.
    EXPECT_EQ(sent[0][5], 127);
    EXPECT_EQ(sent[0][3], 0);
    HIDPads::setDS3(*pad, 0.5f, 0.31f);  // the weak motor changes
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1][3], 1);
    HIDPads::setDS3(*pad, 0.0f, 0.0f);
    HIDPads::setDS3(*pad, 0.0f, 0.0f);
    // Both zero calls were sent, 2 + 2 = 4, whereas the repeated 0.5 above was skipped.
    EXPECT_EQ(sent.size(), 4u);
    HIDPads::setDS3(*pad, 7.0f, 0.0f);  // clamped to full power
    EXPECT_EQ(sent.back()[5], 255);
}

TEST(HIDPadsTest, CarFeedbackRumblesOnlyDualShock3Pads) {
    Controllers controllers;
    std::vector<Bytes> ds3Sent, genericSent;
    controllers.hid.pads = {makePad(HIDPads::Kind::ds3, &ds3Sent), makePad(HIDPads::Kind::generic, &genericSent)};
    controllers.update({.slip = 20.0f, .impact = 30.0f});
    ASSERT_EQ(ds3Sent.size(), 1u);
    EXPECT_EQ(ds3Sent[0][5], 255);  // strong 1
    EXPECT_EQ(ds3Sent[0][3], 1);    // weak 1 > 0.3
    EXPECT_TRUE(genericSent.empty());
}

TEST(HIDPadsTest, MenuButtonsPerKind) {
    auto generic = makePad(HIDPads::Kind::generic);
    generic->buttons[1] = true;
    generic->buttons[4] = true;
    generic->handle({1, 0x31, 0, 255, 0});  // stick up: HID y grows downwards
    MenuButtons g = HIDPads::menuButtons(*generic, "menu.");
    EXPECT_TRUE(g.accept && g.back && g.up);
    EXPECT_FALSE(g.down || g.start);

    auto ps2 = makePad(HIDPads::Kind::ps2);
    ps2->buttons[3] = true;
    ps2->hat = 2;
    MenuButtons p = HIDPads::menuButtons(*ps2, "menu.");
    EXPECT_TRUE(p.accept && p.right);
    EXPECT_FALSE(p.back);

    auto ds3 = makePad(HIDPads::Kind::ds3);
    EXPECT_EQ(HIDPads::menuButtons(*ds3, "menu."), MenuButtons{});
    EXPECT_TRUE(ds3->prev.empty());  // no report: no memory change
    auto r = ds3Report(0x08 | 0x40, 0x40 | 0x20);  // Start, Down; Cross, Circle
    ds3->receive(r.data(), r.size());
    MenuButtons d = HIDPads::menuButtons(*ds3, "menu.");
    EXPECT_TRUE(d.start && d.down && d.accept && d.back);
}

TEST(HIDPadsTest, MenuOwnersAdmitOnlyTheirPads) {
    HIDPads hid;
    auto p = makePad(HIDPads::Kind::generic);
    auto q = makePad(HIDPads::Kind::generic);
    hid.pads = {p, q};
    p->buttons[1] = true;
    q->buttons[1] = true;
    // The two pads are built alike, so this test needs their identities to differ. The set is
    // shared by the whole process, and the reset below also lifts the filter for later tests.
    MenuOwners::allowed = std::set<PadIdentity>{p->identity};
    EXPECT_TRUE(hid.pollMenu().accept);
    p->buttons[1] = false;
    EXPECT_FALSE(hid.pollMenu().accept);  // q's press does nothing
    // A pad that is kept out leaves no memory of its held button, which is why the button counts
    // as a new press once the filter is gone.
    EXPECT_FALSE(q->prev.count("menu.accept"));
    MenuOwners::allowed.reset();
    EXPECT_TRUE(hid.pollMenu().accept);  // q, admitted now, fires once for its held button
    EXPECT_FALSE(hid.pollMenu().accept);
}

}  // namespace
}  // namespace sorvanne
