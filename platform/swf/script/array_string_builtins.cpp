// Array and String.

#include "platform/swf/script/builtins_internal.h"
#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cmath>

namespace platform::swf::script {

namespace {

// -- Array
Object* arr(const Value& s) {
    // The method's `this` as an array object, or null for anything else; every Array method below
    // starts here and gives its own empty result when it gets null.
    Object* o = self(s);
    return o && o->kind == Object::Array ? o : nullptr;
}
// Array methods that walk their elements cost an action per 64 of them, paid before they walk.
constexpr size_t kElementsPerAction = 64;
// What an array may hold (as the engine's own arrays).
constexpr size_t kMostElements = size_t(1) << 22;
Value arrayCtor(Engine& e, const Value&, Args a) {
    // A lone number is a length. For n in [0, 2^22) the array gets n undefined elements, and n/64
    // actions are paid first: new Array(1000) pays 15. A negative, NaN or too large number gives
    // an empty array. Any other arguments become the elements.
    if (a.size() == 1 && a[0].type == Value::Number) {
        double n = a[0].n;
        if (n >= 0 && n < double(kMostElements)) {
            e.afford(size_t(n) / kElementsPerAction);
            return Value(e.newArray(std::vector<Value>(size_t(n))));
        }
        return Value(e.newArray());
    }
    return Value(e.newArray(std::vector<Value>(a.begin(), a.end())));
}
// Nested arrays are joined with "," whatever `sep` is, down to 16 levels; below that they go
// through toString. Undefined elements write "undefined" only from version 7, and write nothing
// before that. Once the text passes 16 MiB after an element, the script stops.
std::string joinArray(Engine& e, Object* o, const std::string& sep, int nesting = 0) {
    e.afford(o->elems.size() / kElementsPerAction);
    std::string out;
    for (size_t i = 0; i < o->elems.size(); ++i) {
        if (i) out += sep;
        const Value& v = o->elems[i];
        if (v.isUndefined()) {
            if (e.version() >= 7) out += "undefined";
            continue;
        }
        if (v.type == Value::Obj && v.o->kind == Object::Array && nesting < 16)
            out += joinArray(e, v.o, ",", nesting + 1);
        else out += toString(e, v);
        if (out.size() > (size_t(16) << 20)) throw ScriptAbort{"a text grew too long"};
    }
    return out;
}
Value arrayJoin(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o) return Value("");
    // A missing or undefined separator means ",".
    return Value(joinArray(e, o, a.empty() || a[0].isUndefined() ? "," : str(e, a, 0)));
}
Value arrayToString(Engine& e, const Value& s, Args) {
    Object* o = arr(s);
    return o ? Value(joinArray(e, o, ",")) : Value("");
}
Value arrayPush(Engine&, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o) return {};
    // The limit is the same 2^22 as kMostElements, checked before anything is added; the answer is
    // the new length.
    if (o->elems.size() + a.size() > (1u << 22)) throw ScriptAbort{"an array grew too long"};
    for (auto& v : a) o->elems.push_back(v);
    return Value(double(o->elems.size()));
}
Value arrayPop(Engine&, const Value& s, Args) {
    Object* o = arr(s);
    // Popping an empty array, or something that is not an array, gives undefined.
    if (!o || o->elems.empty()) return {};
    Value v = o->elems.back();
    o->elems.pop_back();
    return v;
}
Value arrayShift(Engine& e, const Value& s, Args) {
    Object* o = arr(s);
    if (!o || o->elems.empty()) return {};
    // Erasing the front moves every remaining element down, so the walk is paid for first.
    e.afford(o->elems.size() / kElementsPerAction);
    Value v = o->elems.front();
    o->elems.erase(o->elems.begin());
    return v;
}
Value arrayUnshift(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o) return {};
    // Inserting at the front moves every element, so the cost counts the old length, not the
    // arguments.
    e.afford(o->elems.size() / kElementsPerAction);
    o->elems.insert(o->elems.begin(), a.begin(), a.end());
    return Value(double(o->elems.size()));
}
// Negative positions count from the end, and the result is cut to [0, n]. With n = 5: -2 gives 3,
// -10 gives 0, 7 gives 5, 2.9 gives 2 and NaN gives 0.
size_t clampIndex(double d, size_t n) {
    if (std::isnan(d)) return 0;
    if (d < 0) d = std::max(0.0, double(n) + d);
    return size_t(std::min(d, double(n)));
}
Value arraySlice(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o) return {};
    size_t n = o->elems.size();
    size_t from = clampIndex(a.empty() ? 0 : num(e, a, 0), n);
    // A missing or undefined end means the length; an end at or before the start gives an empty
    // array.
    size_t to = a.size() < 2 || a[1].isUndefined() ? n : clampIndex(num(e, a, 1), n);
    // The difference is taken only when `to` is past `from`, so it cannot wrap below zero.
    e.afford((to > from ? to - from : 0) / kElementsPerAction);
    std::vector<Value> out;
    for (size_t i = from; i < to; ++i) out.push_back(o->elems[i]);
    return Value(e.newArray(std::move(out)));
}
Value arraySplice(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o || a.empty()) return {};
    // An undefined start or count, or a count below zero, leaves the array as it is.
    if (a[0].isUndefined() || (a.size() > 1 && a[1].isUndefined())) return {};
    size_t n = o->elems.size();
    e.afford(n / kElementsPerAction);
    size_t from = clampIndex(num(e, a, 0), n);
    // A missing count takes everything from `from` to the end.
    const double wanted = a.size() < 2 ? double(n - from) : num(e, a, 1);
    if (wanted < 0) return {};
    // The count is cut to what lies after `from`: with n = 5, from = 3 and a count of 10, two
    // elements go.
    size_t count = size_t(clampNumber(wanted, 0.0, double(n - from)));
    std::vector<Value> removed(o->elems.begin() + long(from), o->elems.begin() + long(from + count));
    o->elems.erase(o->elems.begin() + long(from), o->elems.begin() + long(from + count));
    // Arguments from the third on are put where the removed run was; the removed elements come
    // back as a new array.
    if (a.size() > 2) o->elems.insert(o->elems.begin() + long(from), a.begin() + 2, a.end());
    return Value(e.newArray(std::move(removed)));
}
Value arrayConcat(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    // Elements of array arguments are counted so the whole copy is paid for before anything is
    // built. A `this` that is not an array adds nothing.
    size_t n = o ? o->elems.size() : 0;
    for (auto& v : a)
        if (Object* x = arr(v)) n += x->elems.size();
    e.afford(n / kElementsPerAction);
    std::vector<Value> out = o ? o->elems : std::vector<Value>{};
    for (auto& v : a) {
        // Arrays are flattened one level only; other values go in as they are.
        if (Object* x = arr(v)) out.insert(out.end(), x->elems.begin(), x->elems.end());
        else out.push_back(v);
    }
    return Value(e.newArray(std::move(out)));
}
Value arrayReverse(Engine& e, const Value& s, Args) {
    Object* o = arr(s);
    if (o) e.afford(o->elems.size() / kElementsPerAction);
    if (o) std::reverse(o->elems.begin(), o->elems.end());
    // Reverses in place and returns `this` as given, even when it is not an array.
    return s;
}
// The same bits that installArrayBuiltins puts on Array as CASEINSENSITIVE, DESCENDING,
// UNIQUESORT, RETURNINDEXEDARRAY and NUMERIC.
constexpr int kCaseInsensitive = 1, kDescending = 2, kUnique = 4, kReturnIndexed = 8, kNumeric = 16;
int compareValues(Engine& e, const Value& x, const Value& y, int flags) {
    // NaN is neither less nor greater than anything, so it compares equal to every value.
    if (flags & kNumeric) {
        double a = toNumber(e, x), b = toNumber(e, y);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    std::string a = toString(e, x), b = toString(e, y);
    if (flags & kCaseInsensitive) {
        a = propertyKey(a, false);
        b = propertyKey(b, false);
    }
    // Texts compare byte by byte, so "B" comes before "a" unless the case-insensitive bit is set.
    return a < b ? -1 : a > b ? 1 : 0;
}
// A comparison (of two values made texts, as a rule) costs an action, paid as the sort goes.
constexpr size_t kComparisonsPaid = 256;
// Pays n/64 actions up front, then sorts a list of positions stably, so equal elements keep their
// order. UNIQUESORT gives 0 if any two neighbours compare equal. RETURNINDEXEDARRAY gives the
// positions as a new array and leaves this array alone. Otherwise the elements are replaced in
// sorted order and the array is returned.
Value sortWith(Engine& e, Object* o, std::function<int(const Value&, const Value&)> compare, int flags) {
    e.afford(o->elems.size() / kElementsPerAction);
    size_t compared = 0;
    auto cmp = [&](const Value& x, const Value& y) {
        // Comparisons are paid in blocks: after 1000 comparisons, 768 actions have been paid, at
        // the 256th, 512th and 768th.
        if (++compared % kComparisonsPaid == 0) e.afford(kComparisonsPaid);
        return compare(x, y);
    };
    std::vector<size_t> idx(o->elems.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    // Stopped part way the elements stay as they were: the sort is of their indexes.
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
        int r = cmp(o->elems[a], o->elems[b]);
        // DESCENDING only flips the test, so the sort stays stable.
        return (flags & kDescending) ? r > 0 : r < 0;
    });
    if (flags & kUnique)
        for (size_t i = 1; i < idx.size(); ++i)
            if (cmp(o->elems[idx[i - 1]], o->elems[idx[i]]) == 0) return Value(0);
    if (flags & kReturnIndexed) {
        std::vector<Value> out;
        for (size_t i : idx) out.push_back(double(i));
        return Value(e.newArray(std::move(out)));
    }
    std::vector<Value> sorted;
    for (size_t i : idx) sorted.push_back(o->elems[i]);
    o->elems = std::move(sorted);
    return Value(o);
}
Value arraySort(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o) return {};
    Value fn;
    int flags = 0;
    // A function as the first argument is the comparator, and the flags come second; otherwise the
    // first argument is the flags.
    if (!a.empty() && a[0].type == Value::Obj && a[0].o->kind == Object::Function) {
        fn = a[0];
        if (a.size() > 1) flags = toInt32(num(e, a, 1));
    } else if (!a.empty()) {
        flags = toInt32(num(e, a, 0));
    }
    if (fn.type == Value::Obj)
        return sortWith(
            e, o,
            [&](const Value& x, const Value& y) {
                Value args[2] = {x, y};
                // The comparator is called with an undefined `this`, and its answer is made a
                // 32-bit integer: 0.5 counts as equal.
                return toInt32(toNumber(e, e.call(fn, Value(), args)));
            },
            flags);
    return sortWith(
        e, o, [&](const Value& x, const Value& y) { return compareValues(e, x, y, flags); }, flags);
}
// Compares the named member of each element (undefined where it has none) with compareValues,
// under the same flags as sort.
Value arraySortOn(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o || a.empty()) return {};
    std::string field = str(e, a, 0);
    int flags = a.size() > 1 ? toInt32(num(e, a, 1)) : 0;
    return sortWith(
        e, o, [&](const Value& x, const Value& y) { return compareValues(e, e.get(x, field), e.get(y, field), flags); },
        flags);
}

// -- String
std::string thisString(Engine& e, const Value& s) {
    // A boxed String object gives its inner text; any other value is made a text.
    if (s.type == Value::Obj && s.o->kind == Object::Boxed) return toString(e, s.o->inner);
    return toString(e, s);
}
Value stringCtor(Engine& e, const Value& s, Args a) {
    std::string v = a.empty() ? "" : str(e, a, 0);
    // Only a plain object whose prototype is stringProto is turned into a boxed String, with its
    // length in UTF-8 characters. Every other call gives a primitive text.
    if (Object* o = self(s); o && o->kind == Object::Plain && o->proto == e.stringProto) {
        o->kind = Object::Boxed;
        o->className = "String";
        o->inner = Value(v);
        e.define(o, "length", Value(double(utf8Length(v))));
        return Value(o);
    }
    return Value(v);
}
Value stringConstruct(Engine& e, const Value&, Args a) { return Value(e.newString(a.empty() ? "" : str(e, a, 0))); }
Value stringToString(Engine& e, const Value& s, Args) { return Value(thisString(e, s)); }
Value stringCharAt(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToCodePointsBytewise(thisString(e, s));
    double i = num(e, a, 0);
    // Indexes count code points. `!(i >= 0)` also turns NaN away, and 1.7 reads index 1.
    if (!(i >= 0) || i >= double(u.size())) return Value("");
    return Value(toUtf8(u.substr(size_t(i), 1)));
}
Value stringCharCodeAt(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToCodePointsBytewise(thisString(e, s));
    double i = num(e, a, 0);
    // An index out of range, or NaN, gives NaN rather than a code.
    if (!(i >= 0) || i >= double(u.size())) return Value(NAN);
    return Value(double(u[size_t(i)]));
}
Value stringIndexOf(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToCodePointsBytewise(thisString(e, s));
    std::u32string n = utf8ToCodePointsBytewise(str(e, a, 0));
    double from = a.size() > 1 ? num(e, a, 1) : 0;
    // A negative or NaN start searches from 0; a start past the end is cut to the length.
    size_t f = std::isnan(from) || from < 0 ? 0 : size_t(std::min(from, double(u.size())));
    size_t r = u.find(n, f);
    return Value(r == std::u32string::npos ? -1.0 : double(r));
}
Value stringLastIndexOf(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToCodePointsBytewise(thisString(e, s));
    std::u32string n = utf8ToCodePointsBytewise(str(e, a, 0));
    // With no start the whole text is searched (npos); a given start is cut to [0, length].
    size_t from = a.size() > 1 ? size_t(clampNumber(num(e, a, 1), 0.0, double(u.size()))) : std::u32string::npos;
    size_t r = u.rfind(n, from);
    return Value(r == std::u32string::npos ? -1.0 : double(r));
}
Value stringSubstr(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToCodePointsBytewise(thisString(e, s));
    double st = num(e, a, 0);
    if (std::isnan(st)) st = 0;
    // A negative start counts from the end: -3 on a 10-character text starts at 7.
    if (st < 0) st = std::max(0.0, double(u.size()) + st);
    size_t from = size_t(std::min(st, double(u.size())));
    double len = a.size() > 1 && !a[1].isUndefined() ? num(e, a, 1) : double(u.size());
    // A negative length counts back from the end of the text: size 10, from 2 and length -3 give
    // 10 - 2 - 3 = 5 characters. A NaN length gives nothing.
    if (std::isnan(len) || len < 0) len = len < 0 ? std::max(0.0, double(u.size()) - from + len) : 0;
    return Value(toUtf8(u.substr(from, size_t(std::min(len, double(u.size() - from))))));
}
Value stringSubstring(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToCodePointsBytewise(thisString(e, s));
    auto cl = [&](double d) { return std::isnan(d) ? size_t(0) : size_t(std::clamp(d, 0.0, double(u.size()))); };
    size_t x = cl(num(e, a, 0)), y = a.size() > 1 && !a[1].isUndefined() ? cl(num(e, a, 1)) : u.size();
    // Ends given backwards are swapped: substring(5, 2) is the same as substring(2, 5).
    if (x > y) std::swap(x, y);
    return Value(toUtf8(u.substr(x, y - x)));
}
Value stringSlice(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToCodePointsBytewise(thisString(e, s));
    size_t x = clampIndex(num(e, a, 0), u.size());
    size_t y = a.size() > 1 && !a[1].isUndefined() ? clampIndex(num(e, a, 1), u.size()) : u.size();
    // Unlike substring, an end before the start gives an empty text.
    if (y < x) return Value("");
    return Value(toUtf8(u.substr(x, y - x)));
}
// A text split costs its walk as a long text does, then about four actions a piece it makes
// (each a text and a value); what would hold more pieces than an array may is refused first.
constexpr size_t kActionsPerPiece = 4;
Value stringSplit(Engine& e, const Value& s, Args a) {
    std::string t = thisString(e, s);
    std::vector<Value> out;
    // With no separator, or an undefined one, the answer is a one-element array holding the whole
    // text.
    if (a.empty() || a[0].isUndefined()) {
        out.push_back(Value(t));
        return Value(e.newArray(std::move(out)));
    }
    std::string sep = str(e, a, 0);
    // A missing limit means no limit, and a negative one becomes 0, which gives an empty array.
    size_t limit = a.size() > 1 && !a[1].isUndefined() ? size_t(std::max(0.0, num(e, a, 1))) : size_t(-1);
    e.afford(t.size() / 1024);
    auto pay = [&](size_t pieces) {
        // Pieces past the limit will never be made, so they are neither checked nor paid for.
        pieces = std::min(pieces, limit);
        if (pieces > kMostElements) throw ScriptAbort{"an array grew too long"};
        e.afford(pieces * kActionsPerPiece);
        out.reserve(pieces);
    };
    if (sep.empty()) {
        // An empty separator splits the text into single code points.
        std::u32string u = utf8ToCodePointsBytewise(t);
        pay(u.size());
        for (char32_t ch : u) {
            if (out.size() >= limit) break;
            out.push_back(Value(toUtf8(std::u32string(1, ch))));
        }
    } else {
        size_t pieces = 1;
        // Counts the pieces without building them, stopping just past the array limit or at
        // `limit`, so `pay` can refuse before any text is made: "a,b,c" split on "," counts 3.
        for (size_t q = t.find(sep); q != std::string::npos && pieces <= kMostElements && pieces < limit;
             q = t.find(sep, q + sep.size()))
            ++pieces;
        pay(pieces);
        size_t p = 0;
        while (out.size() < limit) {
            size_t q = t.find(sep, p);
            if (q == std::string::npos) {
                // The text after the last separator is always a piece, so "a," gives ["a", ""].
                out.push_back(Value(t.substr(p)));
                break;
            }
            out.push_back(Value(t.substr(p, q - p)));
            p = q + sep.size();
        }
    }
    return Value(e.newArray(std::move(out)));
}
Value stringUpper(Engine& e, const Value& s, Args) {
    std::string t = thisString(e, s);
    // Each byte is changed on its own through std::toupper, not each code point.
    for (char& c : t) c = char(std::toupper(uint8_t(c)));
    return Value(t);
}
Value stringLower(Engine& e, const Value& s, Args) {
    std::string t = thisString(e, s);
    for (char& c : t) c = char(std::tolower(uint8_t(c)));
    return Value(t);
}
Value stringConcat(Engine& e, const Value& s, Args a) {
    std::string t = thisString(e, s);
    for (auto& v : a) t += toString(e, v);
    return Value(e.checkString(t));
}
Value stringFromCharCode(Engine& e, const Value&, Args a) {
    std::u32string u;
    // Each argument keeps only its low 16 bits: 65601 gives code 65.
    for (auto& v : a) u.push_back(char32_t(toUint32(toNumber(e, v)) & 0xFFFF));
    return Value(toUtf8(u));
}

}  // namespace

void installArrayBuiltins(Engine& e, Object* g) {
    // Array works the same whether it is called or constructed; both go through arrayCtor.
    Object* arrayFn = makeClass(e, g, "Array", arrayCtor, e.arrayProto);
    arrayFn->constructNative = arrayCtor;
    e.define(arrayFn, "CASEINSENSITIVE", Value(1));
    e.define(arrayFn, "DESCENDING", Value(2));
    e.define(arrayFn, "UNIQUESORT", Value(4));
    e.define(arrayFn, "RETURNINDEXEDARRAY", Value(8));
    e.define(arrayFn, "NUMERIC", Value(16));
    e.defineMethod(e.arrayProto, "push", arrayPush);
    e.defineMethod(e.arrayProto, "pop", arrayPop);
    e.defineMethod(e.arrayProto, "shift", arrayShift);
    e.defineMethod(e.arrayProto, "unshift", arrayUnshift);
    e.defineMethod(e.arrayProto, "slice", arraySlice);
    e.defineMethod(e.arrayProto, "splice", arraySplice);
    e.defineMethod(e.arrayProto, "concat", arrayConcat);
    e.defineMethod(e.arrayProto, "join", arrayJoin);
    e.defineMethod(e.arrayProto, "toString", arrayToString);
    e.defineMethod(e.arrayProto, "reverse", arrayReverse);
    e.defineMethod(e.arrayProto, "sort", arraySort);
    e.defineMethod(e.arrayProto, "sortOn", arraySortOn);
}

void installStringBuiltins(Engine& e, Object* g) {
    Object* stringFn = makeClass(e, g, "String", stringCtor, e.stringProto);
    // Called as a function, String goes through stringCtor; constructed, it goes through
    // stringConstruct, which answers e.newString's object.
    stringFn->constructNative = stringConstruct;
    e.defineMethod(stringFn, "fromCharCode", stringFromCharCode);
    e.defineMethod(e.stringProto, "toString", stringToString);
    // valueOf and toString share one method, so both give the text itself.
    e.defineMethod(e.stringProto, "valueOf", stringToString);
    e.defineMethod(e.stringProto, "charAt", stringCharAt);
    e.defineMethod(e.stringProto, "charCodeAt", stringCharCodeAt);
    e.defineMethod(e.stringProto, "indexOf", stringIndexOf);
    e.defineMethod(e.stringProto, "lastIndexOf", stringLastIndexOf);
    e.defineMethod(e.stringProto, "substr", stringSubstr);
    e.defineMethod(e.stringProto, "substring", stringSubstring);
    e.defineMethod(e.stringProto, "slice", stringSlice);
    e.defineMethod(e.stringProto, "split", stringSplit);
    e.defineMethod(e.stringProto, "toUpperCase", stringUpper);
    e.defineMethod(e.stringProto, "toLowerCase", stringLower);
    e.defineMethod(e.stringProto, "concat", stringConcat);
}

}  // namespace platform::swf::script
