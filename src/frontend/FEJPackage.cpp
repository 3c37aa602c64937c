#include "frontend/FEJPackage.h"

#include "frontend/FEJson.h"

namespace sorvanne {

std::optional<uint32_t> parseHex32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + uint64_t(digit);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return uint32_t(value);
}

namespace {

using FEJson::Keys;

FEJString readString(const Keys& k) {
    FEJString s;
    s.text = k.string("text");
    s.label = k.optionalU32("label");
    s.format = k.u32("format");
    s.leading = k.i32("leading");
    s.maxWidth = k.u32("maxWidth");
    return s;
}

FEJScript readScript(const Keys& k) {
    FEJScript s;
    s.id = k.u32("id");
    s.length = k.i64("length");
    s.flags = k.u32("flags");
    s.chainTo = k.optionalU32("chainTo");
    s.tracks = k.list<FEJTrack>("tracks", [](const Keys& t) {
        FEJTrack track;
        track.param = t.i64("param");
        track.size = t.i64("size");
        track.interp = t.i64("interp");
        track.action = t.i64("action");
        track.length = t.i64("length");
        track.offset = t.i64("offset");
        track.keys = t.list<FEJKey>("keys", [](const Keys& key) { return FEJKey{key.i64("t"), key.floats("v")}; });
        return track;
    });
    s.events = k.list<FEJEvent>("events", [](const Keys& e) { return FEJEvent{e.u32("id"), e.u32("target"), e.i64("t")}; });
    return s;
}

FEJResponse readResponse(const Keys& k) {
    FEJResponse r;
    r.msg = k.u32("msg");
    r.responses = k.list<FEJResp>("responses", [](const Keys& step) {
        FEJResp resp;
        resp.id = step.u32("id");
        // A number that fits is the argument, a string is kept as text; anything else counts as 0.
        if (const FEJson::Json* p = step.find("param")) {
            if (p->is_string()) resp.paramString = p->get<std::string>();
            else if (const auto v = FEJson::asU32(*p)) resp.param = *v;
        }
        resp.target = step.optionalU32("target").value_or(0);
        return resp;
    });
    return r;
}

FEJObject readObject(const Keys& k) {
    FEJObject o;
    o.guid = k.u32("guid");
    o.nameHash = k.u32("nameHash");
    o.type = k.i64("type");
    o.flags = k.u32("flags");
    o.resIndex = k.i64("resIndex");
    o.parent = k.optionalU32("parent");
    o.data = k.floats("data");
    o.imageFlags = k.optionalU32("imageFlags");
    FEJson::Place place;
    if (k.find("string")) o.string = readString(k.child("string", place));
    if (k.find("multi")) {
        const Keys m = k.child("multi", place);
        o.multi = FEJMulti{m.u32s("tex"), m.u32s("texFlags")};
    }
    o.scripts = k.list<FEJScript>("scripts", readScript);
    o.responses = k.list<FEJResponse>("responses", readResponse);
    return o;
}

}  // namespace

FEJPackage FEJPackage::decode(std::string_view text, const std::string& fileName) {
    const FEJson::Json json = FEJson::parse(text, fileName);
    const FEJson::Place file{nullptr, fileName};
    const Keys k(json, file);
    FEJPackage p;
    p.name = k.string("name");
    p.resources = k.list<FEJResource>("resources", [](const Keys& r) {
        return FEJResource{r.i64("index"), r.u32("id"), r.string("name"), r.i64("type"), r.string("hash")};
    });
    p.objects = k.list<FEJObject>("objects", readObject);
    p.responses = k.list<FEJResponse>("responses", readResponse);
    p.targets = k.list<FEJTarget>("targets", [](const Keys& t) { return FEJTarget{t.u32("msg"), t.u32s("guids")}; });
    p.buttons = k.i64("buttons");
    return p;
}

}  // namespace sorvanne
