// Reads a message line straight into a `CVInbound`, without building a JSON document first: the
// socket's thread reads one line per message, and the document (a map node and a string per key,
// freed again at once) was the largest part of its work per message. What it accepts and
// what it reads are those of the strict JSON readers (`parseJson` then `readJson`): the same
// JSON (a leading byte order mark, no comments, no trailing commas, well-formed UTF-8, surrogate
// pairs in pairs, finite numbers, any nesting), the last of duplicate keys wins, unknown keys are
// ignored, null reads as absent and a value of the wrong type voids the message.
#include "core/base/Text.h"
#include "core/protocol/CVInbound.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{
namespace
{

// What reading one value found. A value of the wrong type has been read past, so the reading
// goes on: a later duplicate of its key may still replace it. Malformed text ends the reading.
enum class Read
{
    ok,
    wrongType,
    malformed,
};

struct Number
{
    enum class Kind
    {
        unsignedInteger,
        signedInteger,
        real,
    };
    Kind kind = Kind::unsignedInteger;
    std::uint64_t unsignedValue = 0;
    std::int64_t signedValue = 0;
    double realValue = 0;
};

locale_t cLocale()
{
    // Numbers are read with "." whatever locale the application runs in.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

void appendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Keeps, for the fields of one object, whether the last value of each was present and whether
// it had the wrong type: the last of duplicate keys decides, as it does in a JSON document.
struct FieldStates
{
    std::uint64_t seen = 0;
    std::uint64_t wrong = 0;

    // False when the text is malformed.
    bool note(int field, Read read)
    {
        const std::uint64_t bit = std::uint64_t{1} << field;
        seen |= bit;
        if (read == Read::wrongType)
            wrong |= bit;
        else
            wrong &= ~bit;
        return read != Read::malformed;
    }
    bool has(int field) const
    {
        return seen & (std::uint64_t{1} << field);
    }
};

class LineReader
{
public:
    explicit LineReader(std::string_view text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    std::optional<CVInbound> message();

private:
    // The plain scanners: each returns false on malformed text.
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }
    bool next(char c) const
    {
        return m_at < m_end && *m_at == c;
    }
    bool take(char c)
    {
        if (!next(c))
            return false;
        ++m_at;
        return true;
    }
    bool word(std::string_view w)
    {
        if (static_cast<std::size_t>(m_end - m_at) < w.size() || std::string_view(m_at, w.size()) != w)
            return false;
        m_at += w.size();
        return true;
    }
    template <bool Keep> bool string(std::string& out);
    bool unicodeEscape(std::uint32_t& code);
    bool utf8Sequence();
    bool number(Number& out);
    bool scalar();
    bool skipValue();
    bool key(); // reads a key and its colon into m_key

    // The typed readers: a value of another type is read past and reported as such.
    Read wrongType()
    {
        return skipValue() ? Read::wrongType : Read::malformed;
    }
    Read text(std::string& out);
    Read optionalText(std::optional<std::string>& out);
    Read boolean(bool& out);
    Read integer(std::int64_t& out);
    Read real(double& out);
    Read messageType(CVMessageType& out);
    template <typename T, typename Element> Read list(std::vector<T>& out, Element element);
    template <typename T, typename Element> Read optionalList(std::optional<std::vector<T>>& out, Element element);
    template <typename Member> Read object(Member member);
    Read texts(std::map<std::string, std::string>& out);
    // A record of two required texts, by their keys.
    Read twoTexts(std::string_view firstKey, std::string& first, std::string_view secondKey, std::string& second);
    Read todo(CVTodo& out);
    Read suggestion(CVSuggestion& out);
    Read option(CVQuestion::Option& out);
    Read question(CVQuestion& out);
    template <typename T, typename Reader> Read optional(std::optional<T>& out, Reader reader);

    const char* m_at;
    const char* m_end;
    std::string m_key;
    std::string m_scratch;
    // The open arrays (false) and objects (true) of a value being read past.
    std::vector<bool> m_open;
};

template <bool Keep> bool LineReader::string(std::string& out)
{
    // At the opening quote.
    ++m_at;
    for (;;) {
        const char* run = m_at;
        while (m_at < m_end) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
                break;
            ++m_at;
        }
        if constexpr (Keep)
            out.append(run, m_at);
        if (m_at == m_end)
            return false;
        const auto c = static_cast<unsigned char>(*m_at);
        if (c == '"') {
            ++m_at;
            return true;
        }
        if (c < 0x20)
            return false; // a control character must be escaped
        if (c >= 0x80) {
            const char* start = m_at;
            if (!utf8Sequence())
                return false;
            if constexpr (Keep)
                out.append(start, m_at);
            continue;
        }
        // A backslash.
        ++m_at;
        if (m_at == m_end)
            return false;
        char plain = 0;
        switch (*m_at) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '/':
            plain = '/';
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u': {
            ++m_at;
            std::uint32_t code = 0;
            if (!unicodeEscape(code))
                return false;
            if (code >= 0xDC00 && code <= 0xDFFF)
                return false; // a low surrogate with no high one before it
            if (code >= 0xD800 && code <= 0xDBFF) {
                std::uint32_t low = 0;
                if (!word("\\u") || !unicodeEscape(low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            if constexpr (Keep)
                appendUtf8(out, code);
            continue;
        }
        default:
            return false;
        }
        ++m_at;
        if constexpr (Keep)
            out += plain;
    }
}

bool LineReader::unicodeEscape(std::uint32_t& code)
{
    if (m_end - m_at < 4)
        return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigitValue(m_at[i]);
        if (digit < 0)
            return false;
        code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    m_at += 4;
    return true;
}

bool LineReader::utf8Sequence()
{
    // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF.
    const auto lead = static_cast<unsigned char>(*m_at);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    int continuation = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
    } else if (lead == 0xE0) {
        continuation = 2;
        low = 0xA0;
    } else if (lead == 0xED) {
        continuation = 2;
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        continuation = 2;
    } else if (lead == 0xF0) {
        continuation = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        continuation = 3;
    } else if (lead == 0xF4) {
        continuation = 3;
        high = 0x8F;
    } else {
        return false;
    }
    if (m_end - m_at <= continuation)
        return false;
    for (int i = 1; i <= continuation; ++i) {
        const auto c = static_cast<unsigned char>(m_at[i]);
        if (c < low || c > high)
            return false;
        low = 0x80;
        high = 0xBF;
    }
    m_at += continuation + 1;
    return true;
}

bool LineReader::number(Number& out)
{
    const char* start = m_at;
    const bool negative = take('-');
    if (m_at == m_end)
        return false;
    if (*m_at == '0') {
        ++m_at;
    } else if (*m_at >= '1' && *m_at <= '9') {
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
    } else {
        return false;
    }
    const char* digitsEnd = m_at;
    bool real = false;
    if (take('.')) {
        real = true;
        if (m_at == m_end || !isDigit(*m_at))
            return false;
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
    }
    if (next('e') || next('E')) {
        ++m_at;
        real = true;
        if (!take('+'))
            take('-');
        if (m_at == m_end || !isDigit(*m_at))
            return false;
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
    }
    if (!real) {
        // Whole numbers read as unsigned, or signed when negative; one out of the 64-bit range
        // reads as a real number instead.
        const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : std::numeric_limits<std::uint64_t>::max();
        std::uint64_t magnitude = 0;
        bool fits = true;
        for (const char* d = start + (negative ? 1 : 0); d < digitsEnd; ++d) {
            const auto digit = static_cast<std::uint64_t>(*d - '0');
            if (magnitude > (limit - digit) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        if (fits) {
            if (negative) {
                out.kind = Number::Kind::signedInteger;
                out.signedValue = magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                                        : -static_cast<std::int64_t>(magnitude);
            } else {
                out.kind = Number::Kind::unsignedInteger;
                out.unsignedValue = magnitude;
            }
            return true;
        }
    }
    // Copied, since the text need not end after the number.
    m_scratch.assign(start, m_at);
    double value = 0;
    if (const locale_t c = cLocale()) {
        value = ::strtod_l(m_scratch.c_str(), nullptr, c);
    } else {
        // Without the C locale, as the JSON library reads: "." becomes the locale's own point.
        const lconv* conventions = std::localeconv();
        const char point = conventions && conventions->decimal_point ? *conventions->decimal_point : '.';
        std::replace(m_scratch.begin(), m_scratch.end(), '.', point);
        value = std::strtod(m_scratch.c_str(), nullptr);
    }
    if (!std::isfinite(value))
        return false; // a number too large for a double is not read as JSON
    out.kind = Number::Kind::real;
    out.realValue = value;
    return true;
}

bool LineReader::scalar()
{
    if (m_at == m_end)
        return false;
    switch (*m_at) {
    case '"':
        return string<false>(m_scratch);
    case 't':
        return word("true");
    case 'f':
        return word("false");
    case 'n':
        return word("null");
    default: {
        Number ignored;
        return number(ignored);
    }
    }
}

bool LineReader::key()
{
    skipSpace();
    if (!next('"'))
        return false;
    m_key.clear();
    if (!string<true>(m_key))
        return false;
    skipSpace();
    if (!take(':'))
        return false;
    skipSpace();
    return true;
}

bool LineReader::skipValue()
{
    // Without recursion, so that any depth of nesting costs only a bit per level.
    const std::size_t base = m_open.size();
    for (;;) {
        // At a value.
        skipSpace();
        if (take('{')) {
            skipSpace();
            if (!take('}')) {
                m_open.push_back(true);
                if (!key())
                    return false;
                continue;
            }
        } else if (take('[')) {
            skipSpace();
            if (!take(']')) {
                m_open.push_back(false);
                continue;
            }
        } else if (!scalar()) {
            return false;
        }
        // After a value: close what ends here, up to the next value.
        for (;;) {
            if (m_open.size() == base)
                return true;
            skipSpace();
            const bool inObject = m_open.back();
            if (take(',')) {
                if (inObject && !key())
                    return false;
                break;
            }
            if (!take(inObject ? '}' : ']'))
                return false;
            m_open.pop_back();
        }
    }
}

Read LineReader::text(std::string& out)
{
    if (!next('"'))
        return wrongType();
    out.clear();
    return string<true>(out) ? Read::ok : Read::malformed;
}

Read LineReader::optionalText(std::optional<std::string>& out)
{
    if (next('n'))
        return optional(out, [this](std::string& value) { return text(value); });
    if (!next('"'))
        return wrongType();
    // Read in place: a later duplicate of the key replaces whatever this leaves.
    if (!out)
        out.emplace();
    return text(*out);
}

Read LineReader::boolean(bool& out)
{
    if (word("true")) {
        out = true;
        return Read::ok;
    }
    if (word("false")) {
        out = false;
        return Read::ok;
    }
    return wrongType();
}

Read LineReader::integer(std::int64_t& out)
{
    if (!next('-') && !(m_at < m_end && isDigit(*m_at)))
        return wrongType();
    Number n;
    if (!number(n))
        return Read::malformed;
    switch (n.kind) {
    case Number::Kind::signedInteger:
        out = n.signedValue;
        return Read::ok;
    case Number::Kind::unsignedInteger:
        if (n.unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Read::wrongType;
        out = static_cast<std::int64_t>(n.unsignedValue);
        return Read::ok;
    case Number::Kind::real: {
        // A whole number written as a real one reads; 2^63 and past do not fit.
        const double value = n.realValue;
        if (std::trunc(value) != value || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
            return Read::wrongType;
        out = static_cast<std::int64_t>(value);
        return Read::ok;
    }
    }
    return Read::wrongType;
}

Read LineReader::real(double& out)
{
    if (!next('-') && !(m_at < m_end && isDigit(*m_at)))
        return wrongType();
    Number n;
    if (!number(n))
        return Read::malformed;
    switch (n.kind) {
    case Number::Kind::signedInteger:
        out = static_cast<double>(n.signedValue);
        break;
    case Number::Kind::unsignedInteger:
        out = static_cast<double>(n.unsignedValue);
        break;
    case Number::Kind::real:
        out = n.realValue;
        break;
    }
    return Read::ok;
}

Read LineReader::messageType(CVMessageType& out)
{
    if (!next('"'))
        return wrongType();
    m_scratch.clear();
    if (!string<true>(m_scratch))
        return Read::malformed;
    const auto type = messageTypeFromRaw(m_scratch);
    if (!type)
        return Read::wrongType;
    out = *type;
    return Read::ok;
}

template <typename T, typename Reader> Read LineReader::optional(std::optional<T>& out, Reader reader)
{
    if (word("null")) {
        out.reset();
        return Read::ok;
    }
    T value{};
    const Read read = reader(value);
    if (read == Read::ok)
        out = std::move(value);
    return read;
}

template <typename T, typename Element> Read LineReader::list(std::vector<T>& out, Element element)
{
    if (!take('['))
        return wrongType();
    out.clear();
    Read result = Read::ok;
    skipSpace();
    if (take(']'))
        return result;
    for (;;) {
        skipSpace();
        T value{};
        const Read read = element(value);
        if (read == Read::malformed)
            return read;
        if (read == Read::wrongType)
            result = Read::wrongType;
        else if (result == Read::ok)
            out.push_back(std::move(value));
        skipSpace();
        if (take(']'))
            return result;
        if (!take(','))
            return Read::malformed;
    }
}

template <typename T, typename Element>
Read LineReader::optionalList(std::optional<std::vector<T>>& out, Element element)
{
    return optional(out, [this, element](std::vector<T>& value) { return list(value, element); });
}

template <typename Member> Read LineReader::object(Member member)
{
    // `member` reads the value of the key in m_key; it must look at the key before it reads
    // anything, since a nested object reuses it.
    if (!take('{'))
        return wrongType();
    skipSpace();
    if (take('}'))
        return Read::ok;
    for (;;) {
        if (!key())
            return Read::malformed;
        if (!member(std::string_view(m_key)))
            return Read::malformed;
        skipSpace();
        if (take('}'))
            return Read::ok;
        if (!take(','))
            return Read::malformed;
    }
}

Read LineReader::texts(std::map<std::string, std::string>& out)
{
    out.clear();
    // The last value of a duplicate key decides, so one of the wrong type is only held against
    // the map while no later value replaced it.
    std::set<std::string> wrong;
    const Read read = object([&](std::string_view k) {
        std::string name(k);
        std::string value;
        const Read r = text(value);
        if (r == Read::malformed)
            return false;
        if (r == Read::wrongType) {
            out.erase(name);
            wrong.insert(std::move(name));
        } else {
            wrong.erase(name);
            out.insert_or_assign(std::move(name), std::move(value));
        }
        return true;
    });
    if (read == Read::ok && !wrong.empty())
        return Read::wrongType;
    return read;
}

Read LineReader::twoTexts(std::string_view firstKey,
                          std::string& first,
                          std::string_view secondKey,
                          std::string& second)
{
    enum
    {
        kFirst,
        kSecond
    };
    FieldStates states;
    const Read read = object([&](std::string_view k) {
        if (k == firstKey)
            return states.note(kFirst, text(first));
        if (k == secondKey)
            return states.note(kSecond, text(second));
        return skipValue();
    });
    if (read != Read::ok)
        return read;
    return states.wrong || !states.has(kFirst) || !states.has(kSecond) ? Read::wrongType : Read::ok;
}

Read LineReader::todo(CVTodo& out)
{
    return twoTexts("content", out.content, "status", out.status);
}

Read LineReader::suggestion(CVSuggestion& out)
{
    return twoTexts("label", out.label, "json", out.json);
}

Read LineReader::option(CVQuestion::Option& out)
{
    enum
    {
        kLabel,
        kDescription
    };
    FieldStates states;
    const Read read = object([&](std::string_view k) {
        if (k == "label")
            return states.note(kLabel, text(out.label));
        if (k == "description")
            return states.note(kDescription, optionalText(out.description));
        return skipValue();
    });
    if (read != Read::ok)
        return read;
    return states.wrong || !states.has(kLabel) ? Read::wrongType : Read::ok;
}

Read LineReader::question(CVQuestion& out)
{
    enum
    {
        kQuestion,
        kHeader,
        kMultiSelect,
        kOptions
    };
    FieldStates states;
    const Read read = object([&](std::string_view k) {
        if (k == "question")
            return states.note(kQuestion, text(out.question));
        if (k == "header")
            return states.note(kHeader, optionalText(out.header));
        if (k == "multiSelect")
            return states.note(kMultiSelect, boolean(out.multiSelect));
        if (k == "options")
            return states.note(kOptions,
                               list(out.options, [this](CVQuestion::Option& value) { return option(value); }));
        return skipValue();
    });
    if (read != Read::ok)
        return read;
    const bool complete = states.has(kQuestion) && states.has(kMultiSelect) && states.has(kOptions);
    return states.wrong || !complete ? Read::wrongType : Read::ok;
}

// The message's keys, in the order of its fields.
enum Field
{
    fV,
    fHookVersion,
    fType,
    fSource,
    fEvent,
    fTitle,
    fTool,
    fDetail,
    fCommandDescription,
    fPlan,
    fDiffOld,
    fDiffNew,
    fImagePath,
    fQuestions,
    fUserMessage,
    fCwd,
    fTerminal,
    fTty,
    fTermMeta,
    fModel,
    fHost,
    fGitBranch,
    fGitDirty,
    fTokensIn,
    fTokensOut,
    fSessionId,
    fTodos,
    fSuggestions,
    fContextTokens,
    fDiffStat,
    fCutFields,
    fReplyBy,
    fUnknown,
};

constexpr std::string_view kFieldNames[] = {
    "v",           "hookVersion",   "type",
    "source",      "event",         "title",
    "tool",        "detail",        "commandDescription",
    "plan",        "diffOld",       "diffNew",
    "imagePath",   "questions",     "userMessage",
    "cwd",         "terminal",      "tty",
    "termMeta",    "model",         "host",
    "gitBranch",   "gitDirty",      "tokensIn",
    "tokensOut",   "sessionId",     "todos",
    "suggestions", "contextTokens", "diffStat",
    "cutFields",   "replyBy",
};
static_assert(std::size(kFieldNames) == fUnknown);

Field fieldNamed(std::string_view name)
{
    for (int i = 0; i < fUnknown; ++i) {
        if (kFieldNames[i] == name)
            return static_cast<Field>(i);
    }
    return fUnknown;
}

std::optional<CVInbound> LineReader::message()
{
    // A byte order mark may open the text.
    if (m_at < m_end && static_cast<unsigned char>(*m_at) == 0xEF && !word("\xEF\xBB\xBF"))
        return std::nullopt;
    skipSpace();
    if (!next('{'))
        return std::nullopt; // anything else, readable or not, is not a message

    CVInbound m;
    FieldStates states;
    const Read read = object([&](std::string_view k) {
        const Field field = fieldNamed(k);
        auto note = [&](Read r) { return states.note(field, r); };
        switch (field) {
        case fV:
            return note(optional(m.v, [this](std::int64_t& value) { return integer(value); }));
        case fHookVersion:
            return note(optionalText(m.hookVersion));
        case fType:
            return note(messageType(m.type));
        case fSource:
            return note(text(m.source));
        case fEvent:
            return note(text(m.event));
        case fTitle:
            return note(optionalText(m.title));
        case fTool:
            return note(optionalText(m.tool));
        case fDetail:
            return note(optionalText(m.detail));
        case fCommandDescription:
            return note(optionalText(m.commandDescription));
        case fPlan:
            return note(optionalText(m.plan));
        case fDiffOld:
            return note(optionalText(m.diffOld));
        case fDiffNew:
            return note(optionalText(m.diffNew));
        case fImagePath:
            return note(optionalText(m.imagePath));
        case fQuestions:
            return note(optionalList(m.questions, [this](CVQuestion& value) { return question(value); }));
        case fUserMessage:
            return note(optionalText(m.userMessage));
        case fCwd:
            return note(optionalText(m.cwd));
        case fTerminal:
            return note(optionalText(m.terminal));
        case fTty:
            return note(optionalText(m.tty));
        case fTermMeta:
            return note(
                optional(m.termMeta, [this](std::map<std::string, std::string>& value) { return texts(value); }));
        case fModel:
            return note(optionalText(m.model));
        case fHost:
            return note(optionalText(m.host));
        case fGitBranch:
            return note(optionalText(m.gitBranch));
        case fGitDirty:
            return note(optional(m.gitDirty, [this](bool& value) { return boolean(value); }));
        case fTokensIn:
            return note(optional(m.tokensIn, [this](std::int64_t& value) { return integer(value); }));
        case fTokensOut:
            return note(optional(m.tokensOut, [this](std::int64_t& value) { return integer(value); }));
        case fSessionId:
            return note(optionalText(m.sessionId));
        case fTodos:
            return note(optionalList(m.todos, [this](CVTodo& value) { return todo(value); }));
        case fSuggestions:
            return note(optionalList(m.suggestions, [this](CVSuggestion& value) { return suggestion(value); }));
        case fContextTokens:
            return note(optional(m.contextTokens, [this](std::int64_t& value) { return integer(value); }));
        case fDiffStat:
            return note(optionalList(m.diffStat, [this](std::int64_t& value) { return integer(value); }));
        case fCutFields:
            return note(optionalList(m.cutFields, [this](std::string& value) { return text(value); }));
        case fReplyBy:
            return note(optional(m.replyBy, [this](double& value) { return real(value); }));
        case fUnknown:
            return skipValue();
        }
        return skipValue();
    });
    if (read != Read::ok)
        return std::nullopt;
    skipSpace();
    if (m_at != m_end)
        return std::nullopt; // something follows the object
    if (states.wrong || !states.has(fType) || !states.has(fSource) || !states.has(fEvent))
        return std::nullopt;
    // An empty list says nothing was cut, which absence already says.
    if (m.cutFields && m.cutFields->empty())
        m.cutFields.reset();
    return m;
}

} // namespace

std::optional<CVInbound> decodeInbound(std::string_view text)
{
    return LineReader(text).message();
}

} // namespace corvelle
