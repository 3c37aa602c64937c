/*
 * Decodes a front-end package from JSON text into plain records, in one pass over the parser's
 * events. Constant tables describe each record's members, and PackageReader keeps a stack of
 * frames, one per open object or list, writing each value straight into its record through the
 * table entry for the current key. Errors do not stop the parse: each frame keeps its own and
 * hands one up as it closes, and finish() throws what reaches the top. The order of the tables
 * therefore decides which error is reported, and the Kind enum, the tables and kShapes have to
 * change together.
 */
#include "frontend/FEJPackage.h"

#include "core/DataFile.h"
#include "core/JsonRead.h"

#include <span>

namespace sorvanne {

// Reads hex digits with an optional sign and no 0x prefix, since x is not a digit. Empty text, a
// lone sign, a stray character or a value above 32 bits gives nullopt. "-0" is accepted as 0,
// while "-1" is refused.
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
        // Checked after each digit, so the 64-bit value can never wrap, however long the text;
        // leading zeros do no harm.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return uint32_t(value);
}

namespace {

using JsonRead::Number;
using JsonRead::Place;
namespace Says = JsonRead::Says;

// How a member's value is read.
enum class Type : uint8_t { u32, optionalU32, i64, i32, text, floats, u32s, records, record, param };

// The records of a package, for lists and members that hold them.
enum class Kind : uint8_t { package, resource, object, string, multi, script, track, key, event, response, resp, target };

// Splits a pointer to member into its record type and value type, so a table entry needs only the
// pointer.
template <class T>
struct MemberOf;
template <class R, class V>
struct MemberOf<V R::*> {
    using Record = R;
    using Value = V;
};
template <class T>
constexpr bool isOptional = false;
template <class T>
constexpr bool isOptional<std::optional<T>> = true;

// One member of a record, in the order its errors rank: the first failing member is the one told.
struct Field {
    // The key as it is spelled in the JSON, compared with case.
    std::string_view name;
    Type type;
    bool required;
    Kind kind;  // of the records a list or member holds
    // Gives the address of the member inside the record. The types are erased here, so the reader
    // relies on `type` to cast the pointer back: an entry whose Type does not fit the member's
    // real type would write through the wrong pointer.
    void* (*slot)(void* record);
    void (*reset)(void* record);
    void* (*add)(void* slot);  // a new element of a list of records, or the member record engaged
};

// The member pointer is a template argument and not a parameter, so the lambdas capture nothing.
// That lets them become plain function pointers and the tables be constexpr.
template <auto M>
constexpr Field field(std::string_view name, Type type, bool required = true, Kind kind = Kind::package) {
    using R = typename MemberOf<decltype(M)>::Record;
    using V = typename MemberOf<decltype(M)>::Value;
    return {name, type, required, kind, [](void* r) -> void* { return &(static_cast<R*>(r)->*M); },
            [](void* r) { static_cast<R*>(r)->*M = V{}; },
            [](void* s) -> void* {
                // An optional member is engaged with a fresh value and a list gets a new element
                // at its end. Other types have nothing to add and give null, so add may be called
                // only for record members and lists.
                if constexpr (isOptional<V>) return &static_cast<V*>(s)->emplace();
                else if constexpr (requires(V v) { v.emplace_back(); }) return &static_cast<V*>(s)->emplace_back();
                else return nullptr;
            }};
}

// A member's position here is also its bit in Frame::present and its rank among errors, so moving
// a line changes which failure is told first.
constexpr Field kPackage[] = {
    field<&FEJPackage::name>("name", Type::text),
    field<&FEJPackage::resources>("resources", Type::records, true, Kind::resource),
    field<&FEJPackage::objects>("objects", Type::records, true, Kind::object),
    field<&FEJPackage::responses>("responses", Type::records, true, Kind::response),
    field<&FEJPackage::targets>("targets", Type::records, true, Kind::target),
    field<&FEJPackage::buttons>("buttons", Type::i64),
};
constexpr Field kResource[] = {
    field<&FEJResource::index>("index", Type::i64), field<&FEJResource::id>("id", Type::u32),
    field<&FEJResource::name>("name", Type::text),  field<&FEJResource::type>("type", Type::i64),
    field<&FEJResource::hash>("hash", Type::text),
};
constexpr Field kObject[] = {
    field<&FEJObject::guid>("guid", Type::u32),
    field<&FEJObject::nameHash>("nameHash", Type::u32),
    field<&FEJObject::type>("type", Type::i64),
    field<&FEJObject::flags>("flags", Type::u32),
    field<&FEJObject::resIndex>("resIndex", Type::i64),
    field<&FEJObject::parent>("parent", Type::optionalU32, false),
    field<&FEJObject::data>("data", Type::floats),
    field<&FEJObject::imageFlags>("imageFlags", Type::optionalU32, false),
    field<&FEJObject::string>("string", Type::record, false, Kind::string),
    field<&FEJObject::multi>("multi", Type::record, false, Kind::multi),
    field<&FEJObject::scripts>("scripts", Type::records, true, Kind::script),
    field<&FEJObject::responses>("responses", Type::records, true, Kind::response),
};
constexpr Field kString[] = {
    field<&FEJString::text>("text", Type::text),     field<&FEJString::label>("label", Type::optionalU32, false),
    field<&FEJString::format>("format", Type::u32),  field<&FEJString::leading>("leading", Type::i32),
    field<&FEJString::maxWidth>("maxWidth", Type::u32),
};
constexpr Field kMulti[] = {field<&FEJMulti::tex>("tex", Type::u32s), field<&FEJMulti::texFlags>("texFlags", Type::u32s)};
constexpr Field kScript[] = {
    field<&FEJScript::id>("id", Type::u32),
    field<&FEJScript::length>("length", Type::i64),
    field<&FEJScript::flags>("flags", Type::u32),
    field<&FEJScript::chainTo>("chainTo", Type::optionalU32, false),
    field<&FEJScript::tracks>("tracks", Type::records, true, Kind::track),
    field<&FEJScript::events>("events", Type::records, true, Kind::event),
};
constexpr Field kTrack[] = {
    field<&FEJTrack::param>("param", Type::i64),   field<&FEJTrack::size>("size", Type::i64),
    field<&FEJTrack::interp>("interp", Type::i64), field<&FEJTrack::action>("action", Type::i64),
    field<&FEJTrack::length>("length", Type::i64), field<&FEJTrack::offset>("offset", Type::i64),
    field<&FEJTrack::keys>("keys", Type::records, true, Kind::key),
};
constexpr Field kKey[] = {field<&FEJKey::t>("t", Type::i64), field<&FEJKey::v>("v", Type::floats)};
constexpr Field kEvent[] = {field<&FEJEvent::id>("id", Type::u32), field<&FEJEvent::target>("target", Type::u32),
                            field<&FEJEvent::t>("t", Type::i64)};
constexpr Field kResponse[] = {field<&FEJResponse::msg>("msg", Type::u32),
                               field<&FEJResponse::responses>("responses", Type::records, true, Kind::resp)};
// A param that fits 32 bits is the argument, a string is kept as text; a number that does not fit
// is told and counts as 0, anything else counts as 0.
constexpr Field kResp[] = {field<&FEJResp::id>("id", Type::u32),
                           field<&FEJResp::paramString>("param", Type::param, false),
                           field<&FEJResp::target>("target", Type::u32, false)};
constexpr Field kTarget[] = {field<&FEJTarget::msg>("msg", Type::u32), field<&FEJTarget::guids>("guids", Type::u32s)};

// Indexed by Kind, so the order must be exactly that of the enum.
constexpr std::span<const Field> kShapes[] = {kPackage, kResource, kObject,   kString, kMulti, kScript,
                                              kTrack,   kKey,      kEvent,    kResponse, kResp, kTarget};

std::span<const Field> shapeOf(Kind kind) { return kShapes[size_t(kind)]; }

// Bit i stands for the i-th member of the table, which limits a record to 32 members. In kResp
// only id is required, so its mask is 1.
constexpr uint32_t requiredMask(std::span<const Field> shape) {
    uint32_t mask = 0;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i].required) mask |= 1u << i;
    return mask;
}

// What a value given where `type` is expected is told when it is of the wrong kind.
const char* wrongKind(Type type) {
    // A list type is answered with what one of its elements should be, because element() asks
    // about elements. A scalar or object standing where the whole list belongs is told Says::list
    // by the callers instead.
    switch (type) {
        case Type::u32:
        case Type::optionalU32:
        case Type::u32s: return Says::u32;
        case Type::i64: return Says::whole;
        case Type::i32: return Says::i32;
        case Type::text: return Says::text;
        case Type::floats: return Says::number;
        case Type::records:
        case Type::record:
        case Type::param: break;
    }
    return Says::object;
}

// A scalar as the parser gave it.
struct Value {
    // `other` covers booleans, which fit no member.
    enum class Tag : uint8_t { null, number, text, other } tag;
    Number number{};
    // Borrowed from the parser for the length of one event; scalar() moves the string out, so it
    // must not be read afterwards.
    std::string* text = nullptr;
};

// Reads the parser's events straight into the package's records, whatever order the keys come
// in. A failure is told only once the whole text has parsed, so broken JSON is told first; then
// it is the first one met reading each record's members in the order of its table above (the
// last of repeated keys counts; null is the same as absent).
class PackageReader {
public:
    // Both arguments are held by reference and must outlive the reader.
    PackageReader(FEJPackage& out, const std::string& fileName) : out_(out), fileName_(fileName) {
        // References to frames and the Places of open frames stay in use while new frames are
        // pushed, and a reallocation would leave them dangling.
        frames_.reserve(JsonRead::kMaxDepth);  // the parse refuses anything deeper; a package needs ten
    }

    // To be called after the parse has ended, since the root's errors are settled only when its
    // object closes.
    void finish() const {
        if (failure_) throw Error(*failure_);
    }

    // As a member's value null leaves the member unset, but inside a list it is an element like
    // any other and fails the list.
    bool null() { return scalar({Value::Tag::null}); }
    bool boolean(bool) { return scalar({Value::Tag::other}); }
    bool number_integer(int64_t i) { return scalar({Value::Tag::number, {Number::Kind::negative, 0, i}}); }
    bool number_unsigned(uint64_t u) { return scalar({Value::Tag::number, {Number::Kind::whole, u}}); }
    bool number_float(double d, const std::string&) {
        return scalar({Value::Tag::number, {Number::Kind::real, 0, 0, d}});
    }
    bool string(std::string& s) { return scalar({Value::Tag::text, {}, &s}); }
    bool start_object(size_t) { return open(true); }
    bool start_array(size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Selects the member that the next value belongs to. An unknown name leaves current at -1, and
    // its value is then passed over whole, whatever it contains.
    bool key(std::string& name) {
        if (skip_ > 0) return true;
        Frame& record = frames_.back();
        const auto shape = shapeOf(record.kind);
        record.current = -1;
        for (size_t i = 0; i < shape.size(); ++i) {
            const std::string_view known = shape[i].name;
            // The first letter turns most names away before a full comparison.
            if (known.size() == name.size() && !name.empty() && known[0] == name[0] && known == name) {
                record.current = int(i);
                break;
            }
        }
        if (record.current < 0) return true;
        // A repeated key replaces what came before it.
        const Field& f = shape[size_t(record.current)];
        // Both the value and its bookkeeping are undone. With "id": 1 followed by "id": null, the
        // present bit is cleared too, so id is told as missing and the 1 does not survive.
        f.reset(record.target);
        // The table entry for param covers only paramString, so the numeric half is cleared by
        // hand.
        if (f.type == Type::param) static_cast<FEJResp*>(record.target)->param = 0;
        record.present &= ~(1u << record.current);
        std::erase_if(record.errors, [&](const auto& e) { return e.first == record.current; });
        return true;
    }

private:
    // One open object or list. A record frame uses kind, current, present and errors; a list frame
    // uses field, count and error.
    struct Frame {
        bool list = false;
        Kind kind = Kind::package;     // of a record
        const Field* field = nullptr;  // a list's member in the record below it
        // It stays set while a nested value is being read, so that close() knows which member a
        // child's error belongs to.
        int current = -1;              // the record's member whose value comes next
        void* target = nullptr;        // the record, or the list's vector
        Place place;
        uint32_t present = 0;
        size_t count = 0;
        std::vector<std::pair<int, std::string>> errors;  // a record's, by member
        std::optional<std::string> error;                  // a list's first failing element
    };

    // Stores one simple value. It returns true even on a failure, so that the parser carries on
    // and broken JSON later in the text can still come first.
    bool scalar(const Value& v) {
        if (skip_ > 0) return true;
        if (frames_.empty()) {
            fail(fileName_ + Says::object);
            return true;
        }
        Frame& top = frames_.back();
        if (top.list) {
            element(top, v);
            return true;
        }
        if (top.current < 0 || v.tag == Value::Tag::null) return true;
        const Field& f = shapeOf(top.kind)[size_t(top.current)];
        // Set even if the value turns out to be wrong, so that the member is told as the wrong
        // kind and not as missing.
        top.present |= 1u << top.current;
        void* slot = f.slot(top.target);
        const bool number = v.tag == Value::Tag::number;
        switch (f.type) {
            case Type::u32:
            case Type::optionalU32:
                if (const auto u = number ? JsonRead::asU32(v.number) : std::nullopt) {
                    if (f.type == Type::u32) *static_cast<uint32_t*>(slot) = *u;
                    else *static_cast<std::optional<uint32_t>*>(slot) = *u;
                    return true;
                }
                break;
            case Type::i64:
            case Type::i32: {
                // Both integer widths share this path; the narrower bounds are what make the cast
                // to int32_t below lossless.
                const bool wide = f.type == Type::i64;
                const auto w = number ? JsonRead::asWhole(v.number, wide ? JsonRead::kI64Lo : JsonRead::kI32Lo,
                                                           wide ? JsonRead::kI64Hi : JsonRead::kI32Hi)
                                      : std::nullopt;
                if (w) {
                    if (wide) *static_cast<int64_t*>(slot) = *w;
                    else *static_cast<int32_t*>(slot) = int32_t(*w);
                    return true;
                }
                break;
            }
            case Type::text:
                if (v.tag == Value::Tag::text) {
                    *static_cast<std::string*>(slot) = std::move(*v.text);
                    return true;
                }
                break;
            // Goes through the record and not the slot, because the value may land in either of
            // two members. A boolean changes neither, so param stays 0.
            case Type::param: {
                auto& resp = *static_cast<FEJResp*>(top.target);
                if (v.tag == Value::Tag::text) resp.paramString = std::move(*v.text);
                else if (number) {
                    const auto u = JsonRead::asU32(v.number);
                    if (!u) JsonRead::tell(memberPlace(top, f).text() + Says::u32 + "; se usa 0");
                    resp.param = u.value_or(0);
                }
                return true;
            }
            case Type::floats:
            case Type::u32s:
            case Type::records: top.errors.emplace_back(top.current, memberPlace(top, f).text() + Says::list); return true;
            case Type::record: break;
        }
        // Reached by each case that breaks out above: the value was of the wrong kind or did not
        // fit.
        top.errors.emplace_back(top.current, memberPlace(top, f).text() + wrongKind(f.type));
        return true;
    }

    void element(Frame& list, const Value& v) {
        // Counted before the error check, so indices stay true and the total is right even in a
        // list that has already failed.
        const size_t i = list.count++;
        if (list.error) return;
        switch (list.field->type) {
            case Type::floats:
                if (v.tag == Value::Tag::number) {
                    if (const auto f = JsonRead::asFloat(v.number)) {
                        static_cast<std::vector<float>*>(list.target)->push_back(*f);
                        return;
                    }
                    // The element is a number but has no usable float value, so it gets its own
                    // message instead of being called the wrong kind.
                    list.error = elementPlace(list, i).text() + Says::finite;
                    return;
                }
                break;
            case Type::u32s:
                if (const auto u = v.tag == Value::Tag::number ? JsonRead::asU32(v.number) : std::nullopt) {
                    static_cast<std::vector<uint32_t>*>(list.target)->push_back(*u);
                    return;
                }
                break;
            default: break;
        }
        list.error = elementPlace(list, i).text() + wrongKind(list.field->type);
    }

    // Starts a nested object or list, or begins skipping it when nothing can hold it. skip_ is the
    // depth inside a skipped value: for an unknown key holding [[1], 2] it goes 1, 2, 1, 0, and
    // only then are events read again.
    bool open(bool object) {
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        if (frames_.empty()) {
            if (object) {
                Frame& root = frames_.emplace_back();
                root.target = &out_;
                root.place = Place::top(fileName_);
                return true;
            }
            fail(fileName_ + Says::object);
            skip_ = 1;
            return true;
        }
        Frame& top = frames_.back();
        if (top.list) {
            const size_t i = top.count++;
            if (object && top.field->type == Type::records) {
                // A later element after a failing one is still read, but never told. Objects past
                // those a package runs are read into one scratch record, never kept.
                void* into = nullptr;
                if (top.field->kind == Kind::object && i >= FEJPackage::kMaxObjects) {
                    // Cleared for each surplus object so that nothing builds up from the one
                    // before. A single scratch record is enough, since no object in the tables
                    // holds further objects. Such an object is still checked like the rest.
                    scratch_ = FEJObject{};
                    into = &scratch_;
                } else {
                    into = top.field->add(top.target);
                }
                Frame& record = push(true, top.field->kind, into);
                // The new frame is on top now, so its list is the one just beneath. The Place is
                // copied from the list and given this element's index.
                record.place = elementPlace(frames_[frames_.size() - 2], i);
                return true;
            }
            if (!top.error) top.error = elementPlace(top, i).text() + wrongKind(top.field->type);
            skip_ = 1;
            return true;
        }
        if (top.current < 0) {
            skip_ = 1;
            return true;
        }
        const Field& f = shapeOf(top.kind)[size_t(top.current)];
        top.present |= 1u << top.current;
        const bool list = f.type == Type::floats || f.type == Type::u32s || f.type == Type::records;
        if (list && !object) {
            const Place place = memberPlace(top, f);
            // A list frame writes into the vector itself. Its kind is that of the record around
            // it; the kind of its elements comes from field.
            Frame& frame = push(false, top.kind, f.slot(top.target));
            frame.field = &f;
            frame.place = place;
            return true;
        }
        if (f.type == Type::record && object) {
            const Place place = memberPlace(top, f);
            // add() engages the optional member, so an object's string or multi exists as soon as
            // its brace opens, even if it turns out to be empty.
            Frame& record = push(true, f.kind, f.add(f.slot(top.target)));
            record.place = place;
            return true;
        }
        // An object or list given as param is skipped in silence and leaves the argument at 0.
        if (f.type != Type::param)
            top.errors.emplace_back(top.current, memberPlace(top, f).text() + (list ? Says::list : wrongKind(f.type)));
        skip_ = 1;
        return true;
    }

    // Finishes the innermost frame and passes at most one error up: a list hands on its first
    // failing element, a record its best-ranked failure. In this way the deepest message climbs to
    // the root one level at a time.
    bool close() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        Frame& done = frames_.back();
        // The list is recognised by its address. The count includes the objects past kMaxObjects
        // that went to the scratch record, so it can exceed the size of the vector.
        if (done.list && done.target == &out_.objects) out_.objectCount = done.count;
        // Taken out before pop_back destroys the frame that holds it.
        std::optional<std::string> error = done.list ? std::move(done.error) : recordError(done);
        frames_.pop_back();
        if (!error) return true;
        if (frames_.empty()) {
            fail(std::move(*error));
            return true;
        }
        Frame& up = frames_.back();
        if (up.list) {
            if (!up.error) up.error = std::move(error);
        } else {
            // Filed under the member whose value the closed frame was, so it competes with the
            // record's other errors by table rank.
            up.errors.emplace_back(up.current, std::move(*error));
        }
        return true;
    }

    // Chooses the one failure to tell for a finished record. If a resource lacks index and has an
    // id of the wrong kind, index comes first in the table, so the missing index is told.
    static std::optional<std::string> recordError(const Frame& record) {
        const auto shape = shapeOf(record.kind);
        const uint32_t required = requiredMask(shape);
        if (record.errors.empty() && (record.present & required) == required) return std::nullopt;
        size_t best = shape.size();
        const std::string* message = nullptr;
        for (const auto& [member, text] : record.errors)
            if (size_t(member) < best) best = size_t(member), message = &text;
        // Only members ranked above the best stored error are searched for a gap. If no error was
        // stored, best is the table's size and some required member must be absent, so the loop
        // returns and message is never read while null.
        for (size_t i = 0; i < best; ++i)
            if (shape[i].required && !(record.present >> i & 1)) return Says::missing(shape[i].name, record.place.text());
        return *message;
    }

    // The reference stays good until the frame is popped, because the stack does not reallocate.
    Frame& push(bool record, Kind kind, void* target) {
        Frame& frame = frames_.emplace_back();
        frame.list = !record;
        frame.kind = kind;
        frame.target = target;
        return frame;
    }

    // Places point into frames_, which never grows past its reserve.
    static Place memberPlace(const Frame& record, const Field& f) { return record.place.member(f.name); }
    static Place elementPlace(const Frame& list, size_t i) {
        Place element = list.place;
        element.index = i;
        return element;
    }

    void fail(std::string message) {
        // The first failure is kept and later ones are dropped.
        if (!failure_) failure_ = std::move(message);
    }

    FEJPackage& out_;
    const std::string& fileName_;
    std::vector<Frame> frames_;
    FEJObject scratch_;
    int skip_ = 0;
    std::optional<std::string> failure_;
};

}  // namespace

// Throws an Error if the text does not make a valid package, in which case the partly filled p is
// discarded. The reader must be finished before p is used, because unreported failures can leave
// default values in it. Repeated keys are looked for last, so a package that failed to decode is
// not also told about them.
FEJPackage FEJPackage::decode(std::string_view text, const std::string& fileName) {
    FEJPackage p;
    PackageReader reader(p, fileName);
    JsonRead::sax(text, fileName, reader);
    reader.finish();
    DataFile::tellKeysTwice(text, fileName);
    return p;
}

}  // namespace sorvanne
