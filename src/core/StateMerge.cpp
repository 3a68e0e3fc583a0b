#include "core/StateMerge.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace vexlo::stateMerge
{
namespace
{
bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool endsScalar (char c) { return isSpace (c) || c == ',' || c == '}' || c == ']' || c == ':'; }

struct ByteKind
{
    bool structural = false, endsString = false;
};

const std::array<ByteKind, 256> kinds = []
{
    std::array<ByteKind, 256> table {};
    for (const auto c : { '"', '{', '}', '[', ']' })
        table[(unsigned char) c].structural = true;
    table[(unsigned char) '"'].endsString = true;
    table[(unsigned char) '\\'].endsString = true;
    return table;
}();

// Walks JSON text by its strings and brackets only: enough to find where each value ends, fast
// enough for a file of tens of megabytes. What a value holds is read later, and only where needed.
class Scanner
{
public:
    Scanner (const char* bytes, std::size_t numBytes)
        : data (bytes)
        , size (numBytes)
    {
    }

    std::size_t pos = 0;

    bool atEnd() const { return pos >= size; }
    bool at (char c) const { return pos < size && data[pos] == c; }

    void skipSpace()
    {
        while (pos < size && isSpace (data[pos]))
            ++pos;
    }

    // From an opening quote to just past the closing one.
    bool skipString()
    {
        for (++pos; pos < size; ++pos)
        {
            while (pos < size && !kinds[(unsigned char) data[pos]].endsString)
                ++pos;
            if (pos >= size)
                return false;
            if (data[pos] == '\\')
                ++pos;
            else
            {
                ++pos;
                return true;
            }
        }
        return false;
    }

    // One value from its first byte to just past its last; notes the favourite literals of an
    // object into `element` when given.
    bool skipValue (ScannedElement* element)
    {
        if (atEnd())
            return false;

        if (data[pos] == '"')
            return skipString();

        if (data[pos] != '{' && data[pos] != '[')
        {
            const auto start = pos;
            while (pos < size && !endsScalar (data[pos]))
                ++pos;
            return pos > start;
        }

        int depth = 0;

        while (pos < size)
        {
            // Most bytes are indentation, digits and punctuation that change nothing.
            while (pos < size && !kinds[(unsigned char) data[pos]].structural)
                ++pos;
            if (pos >= size)
                break;

            switch (data[pos])
            {
                case '"':
                {
                    const auto start = pos;
                    if (!skipString())
                        return false;
                    if (element != nullptr && pos - start == 11 && std::memcmp (data + start, "\"favorited\"", 11) == 0)
                        noteMark (*element);
                    continue;
                }
                case '{':
                case '[':
                    ++depth;
                    break;
                case '}':
                case ']':
                    if (--depth == 0)
                    {
                        ++pos;
                        return true;
                    }
                    break;
                default:
                    break;
            }
            ++pos;
        }

        return false;
    }

    // The elements of the array that starts at pos.
    bool scanArray (std::vector<ScannedElement>& elements)
    {
        ++pos;
        skipSpace();

        if (at (']'))
        {
            ++pos;
            return true;
        }

        for (;;)
        {
            skipSpace();
            ScannedElement element;
            element.span.begin = pos;
            element.isObject = at ('{');

            if (!skipValue (element.isObject ? &element : nullptr))
                return false;

            element.span.end = pos;
            elements.push_back (std::move (element));
            skipSpace();

            if (at (','))
            {
                ++pos;
                continue;
            }

            if (!at (']'))
                return false;

            ++pos;
            return true;
        }
    }

    std::string_view text (std::size_t begin, std::size_t end) const { return { data + begin, end - begin }; }

private:
    // After the key "favorited": a literal true or false is a mark (any other value stays in the
    // entry's identity, so such an entry is read in full).
    void noteMark (ScannedElement& element) const
    {
        auto p = pos;
        while (p < size && isSpace (data[p]))
            ++p;
        if (p >= size || data[p] != ':')
            return;
        for (++p; p < size && isSpace (data[p]);)
            ++p;

        for (const auto& [literal, value] : { std::pair<std::string_view, bool> { "true", true }, { "false", false } })
        {
            if (size - p > literal.size() && text (p, p + literal.size()) == literal &&
                endsScalar (data[p + literal.size()]))
            {
                element.markLiterals.push_back ({ p, p + literal.size() });
                element.marks.push_back (value);
                return;
            }
        }
    }

    const char* data;
    std::size_t size;
};

constexpr std::uint64_t prime1 = 0x9E3779B97F4A7C15ull, prime2 = 0xC2B2AE3D27D4EB4Full;

std::uint64_t rotateLeft (std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

std::uint64_t mixWord (std::uint64_t h, std::uint64_t word)
{
    word *= prime2;
    word = rotateLeft (word, 31);
    word *= prime1;
    h ^= word;
    return rotateLeft (h, 27) * 5 + 0x52dce729;
}

std::uint64_t finish (std::uint64_t h)
{
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

Marks mergeMarks (const Marks& mine, const Marks& base, const Marks& theirs, bool wholeMarks)
{
    if (wholeMarks)
        return mine == base ? theirs : mine;

    if (theirs.size() != mine.size())
        return mine;

    auto result = mine;
    for (std::size_t i = 0; i < result.size(); ++i)
        if (i < base.size() && mine[i] == base[i])
            result[i] = theirs[i];

    return result;
}

// Pairs each element of `from` with the earliest element of `to` of the same key not yet paired
// (entries with the same content are told apart by their order only).
template <typename From, typename To, typename Include>
std::vector<std::ptrdiff_t> pairByKey (const std::vector<From>& from, const std::vector<To>& to, Include include)
{
    std::vector<std::ptrdiff_t> pairs (from.size(), -1);

    // Usually both lists begin alike (the same entries in the same order): paired one by one.
    std::size_t same = 0;
    while (same < from.size() && same < to.size() && include (to[same]) && from[same].key == to[same].key)
    {
        pairs[same] = (std::ptrdiff_t) same;
        ++same;
    }

    // The rest through a list sorted by key, the elements of one key in their order.
    std::vector<std::pair<std::uint64_t, std::size_t>> waiting;
    waiting.reserve (to.size() - same);
    for (auto i = same; i < to.size(); ++i)
        if (include (to[i]))
            waiting.emplace_back (to[i].key, i);
    std::sort (waiting.begin(), waiting.end());

    std::vector<std::size_t> taken (waiting.size(), 0); // at the first of each key: how many are paired

    for (auto i = same; i < from.size(); ++i)
    {
        const auto first =
            std::lower_bound (waiting.begin(), waiting.end(), std::make_pair (from[i].key, std::size_t (0)));
        if (first == waiting.end() || first->first != from[i].key)
            continue;

        const auto group = (std::size_t) (first - waiting.begin());
        const auto next = group + taken[group];
        if (next >= waiting.size() || waiting[next].first != from[i].key)
            continue;

        pairs[i] = (std::ptrdiff_t) waiting[next].second;
        ++taken[group];
    }

    return pairs;
}
} // namespace

std::optional<ScannedFile> scanStateFile (const char* data, std::size_t size)
{
    Scanner scanner (data, size);

    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
        scanner.pos = 3;

    scanner.skipSpace();
    if (!scanner.at ('{'))
        return std::nullopt;

    ++scanner.pos;
    scanner.skipSpace();

    ScannedFile file;

    if (scanner.at ('}'))
        return file;

    for (;;)
    {
        scanner.skipSpace();
        if (!scanner.at ('"'))
            return std::nullopt;

        const auto keyStart = scanner.pos;
        if (!scanner.skipString())
            return std::nullopt;
        const auto key = scanner.text (keyStart + 1, scanner.pos - 1);

        scanner.skipSpace();
        if (!scanner.at (':'))
            return std::nullopt;
        ++scanner.pos;
        scanner.skipSpace();

        auto* list = key == "savedChordBanks"    ? &file.savedChordBanks
                     : key == "chordBankHistory" ? &file.chordBankHistory
                     : key == "chord_packs"      ? &file.chordPacks
                                                 : nullptr;

        // As juce's reader: a later member of the same name replaces an earlier one.
        if (list != nullptr && scanner.at ('['))
        {
            std::vector<ScannedElement> elements;
            if (!scanner.scanArray (elements))
                return std::nullopt;
            *list = std::move (elements);
        }
        else
        {
            if (list != nullptr)
                list->reset();
            if (!scanner.skipValue (nullptr))
                return std::nullopt;
            if (list == nullptr)
                file.otherMembers.push_back ({ keyStart, scanner.pos });
        }

        scanner.skipSpace();

        if (scanner.at (','))
        {
            ++scanner.pos;
            continue;
        }

        if (!scanner.at ('}'))
            return std::nullopt;

        return file;
    }
}

std::uint64_t hashBytes (const void* data, std::size_t size, std::uint64_t seed)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    auto h = seed + prime1 + (std::uint64_t) size;

    // Four independent lanes while a block of 32 bytes remains: the multiplications overlap.
    if (size >= 32)
    {
        std::uint64_t lanes[4] = { h, h + prime2, h ^ prime1, h - prime2 };

        for (; size >= 32; size -= 32, bytes += 32)
        {
            std::uint64_t words[4];
            std::memcpy (words, bytes, 32);
            for (int i = 0; i < 4; ++i)
                lanes[i] = rotateLeft (lanes[i] ^ (words[i] * prime2), 31) * prime1;
        }

        h = mixWord (mixWord (mixWord (mixWord (h, lanes[0]), lanes[1]), lanes[2]), lanes[3]);
    }

    for (; size >= 8; size -= 8, bytes += 8)
    {
        std::uint64_t word;
        std::memcpy (&word, bytes, 8);
        h = mixWord (h, word);
    }

    std::uint64_t tail = 0;
    for (std::size_t i = 0; i < size; ++i)
        tail |= (std::uint64_t) bytes[i] << (8 * i);

    return finish (mixWord (h, tail));
}

std::uint64_t hashWithoutMarks (const char* data, Range span, const std::vector<Range>& markLiterals)
{
    std::uint64_t h = 0;
    auto from = span.begin;

    for (const auto& literal : markLiterals)
    {
        h = hashBytes (data + from, literal.begin - from, h);
        from = literal.end;
    }

    return hashBytes (data + from, span.end - from, h);
}

ListMerge mergeList (const std::vector<Entry>& mine, const std::vector<KnownEntry>& known,
                     const std::vector<Entry>& theirs, bool wholeMarks)
{
    const auto knownToMine = pairByKey (known, mine, [] (const Entry&) { return true; });
    const auto theirsToKnown = pairByKey (theirs, known, [] (const KnownEntry& entry) { return entry.written; });

    std::vector<bool> mineTaken (mine.size(), false), knownInTheirs (known.size(), false);
    for (const auto k : knownToMine)
        if (k >= 0)
            mineTaken[(std::size_t) k] = true;

    ListMerge result;
    result.written.reserve (theirs.size() + mine.size());
    result.known.reserve (theirs.size() + mine.size());

    const auto write = [&result] (bool fromMine, std::size_t index, const Entry& entry, Marks marks, Marks inMemory)
    {
        result.known.push_back ({ entry.key, marks, std::move (inMemory), true });
        result.written.push_back ({ fromMine, index, std::move (marks) });
    };

    // The file's entries, in its order.
    for (std::size_t t = 0; t < theirs.size(); ++t)
    {
        const auto k = theirsToKnown[t];

        if (k < 0)
        {
            write (false, t, theirs[t], theirs[t].marks, theirs[t].marks); // new to this process
            continue;
        }

        knownInTheirs[(std::size_t) k] = true;
        const auto m = knownToMine[(std::size_t) k];

        if (m < 0)
            continue; // this process no longer holds it

        const auto& own = mine[(std::size_t) m];
        write (true, (std::size_t) m, own,
               mergeMarks (own.marks, known[(std::size_t) k].inMemory, theirs[t].marks, wholeMarks), own.marks);
    }

    // Entries this process knew that the file no longer holds: back only where changed here since.
    for (std::size_t k = 0; k < known.size(); ++k)
    {
        const auto m = knownToMine[k];

        if (knownInTheirs[k] || m < 0)
            continue;

        const auto& own = mine[(std::size_t) m];

        if (own.marks != known[k].inMemory)
            write (true, (std::size_t) m, own, own.marks, own.marks);
        else
            result.known.push_back ({ own.key, {}, own.marks, false });
    }

    // This process's entries new to the file, in its order.
    for (std::size_t m = 0; m < mine.size(); ++m)
        if (!mineTaken[m])
            write (true, m, mine[m], mine[m].marks, mine[m].marks);

    return result;
}

std::vector<Entry> asWritten (const std::vector<KnownEntry>& known)
{
    std::vector<Entry> entries;
    entries.reserve (known.size());

    for (const auto& entry : known)
        if (entry.written)
            entries.push_back ({ entry.key, entry.inFile });

    return entries;
}

Marks marksOfHash (std::uint64_t hash)
{
    Marks marks (64);
    for (std::size_t i = 0; i < 64; ++i)
        marks[i] = ((hash >> i) & 1) != 0;
    return marks;
}
} // namespace vexlo::stateMerge
