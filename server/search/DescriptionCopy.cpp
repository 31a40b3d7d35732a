/*
 * Holds product descriptions, folded for comparison, as NUL-ended text in large blocks and answers
 * which product codes a search term may match. append gives each description the next rank, and
 * finish sizes the bitmap of dead ranks that searches and updates read, so it has to run before
 * either. After that the blocks stay as they are: a changed product has its old ranks marked dead
 * and its new text put in m_apart. find scans the blocks in rank order, then the products kept
 * apart. One shared mutex guards all this: readers share it and the updates hold it alone, while
 * append and finish take no lock.
 */
#include "server/search/DescriptionCopy.h"

#include "server/search/SearchTerm.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace tallyra::search {

namespace {

// Descriptions are kept in blocks of this size, so that building never copies the whole text
// to grow it, and no description is split between two blocks.
constexpr std::size_t kBlockBytes = std::size_t{4} << 20;

// Both append and the updates trim with this, so apply can compare a stored text with a new one
// byte for byte.
std::string_view withoutTrailingBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// Looks for one text over and over in large buffers.
class Finder final {
public:
    // Keeps only a view of the needle, and the searcher keeps iterators into it, so the needle's
    // text must outlive the Finder.
    explicit Finder(std::string_view needle)
        : m_needle(needle)
#ifndef __GLIBC__
        , m_searcher(needle.begin(), needle.end())
#endif
    {
    }

    // Where the needle starts in `haystack` at or after `from`; npos when it does not.
    std::size_t find(std::string_view haystack, std::size_t from) const {
        // A caller resuming after the last description passes the haystack's size; there is
        // nothing left to look at then.
        if (from >= haystack.size())
            return std::string_view::npos;
#ifdef __GLIBC__
        const void* at = memmem(haystack.data() + from, haystack.size() - from, m_needle.data(),
                                m_needle.size());
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - haystack.data())
                  : std::string_view::npos;
#else
        const auto at = std::search(haystack.begin() + from, haystack.end(), m_searcher);
        return at == haystack.end() ? std::string_view::npos
                                    : static_cast<std::size_t>(at - haystack.begin());
#endif
    }

private:
    std::string_view m_needle;
#ifndef __GLIBC__
    std::boyer_moore_horspool_searcher<std::string_view::const_iterator> m_searcher;
#endif
};

} // namespace

DescriptionCopy::DescriptionCopy(const Folding& folding, const DescriptionMatch& match)
    : m_folding(folding)
    , m_match(match) {}

// The rank of a description is the number kept before it, so the order of the calls is the order
// of the listing. A code of zero or less takes no rank and still answers true.
bool DescriptionCopy::append(std::int64_t code, std::string_view description) {
    if (code <= 0)
        return true; // never listed
    if (code > std::numeric_limits<std::int32_t>::max())
        return false;
    std::string folded;
    // When the folding answers that the text is not covered, its bytes cannot settle whether the
    // database would match it, so its rank goes into m_uncovered and find offers it whatever the
    // term.
    const bool covered = m_folding.append(folded, description);
    const std::string_view text = withoutTrailingBlanks(folded);
    // The extra byte is the closing NUL. A description longer than a whole block still fits, since
    // it opens a block whose reserve is raised to its own length.
    if (m_blocks.empty() || m_blocks.back().text.size() + text.size() + 1 > kBlockBytes) {
        if (!m_blocks.empty())
            m_blocks.back().codes.shrink_to_fit();
        Block& block = m_blocks.emplace_back();
        block.firstRank = static_cast<std::uint32_t>(m_size);
        block.text.reserve(std::max(kBlockBytes, text.size() + 1));
        block.codes.reserve(kBlockBytes / 32);
        block.marks.reserve(kBlockBytes / 32 / kMarkEvery);
    }
    Block& block = m_blocks.back();
    // The mark is taken before the text is added, so it is the offset where this description
    // starts. Descriptions 0, 32, 64 and so on of each block get one.
    if (block.codes.size() % kMarkEvery == 0)
        block.marks.push_back(static_cast<std::uint32_t>(block.text.size()));
    block.text += text;
    // The folding writes a NUL inside a description as byte 1, so each NUL in a block ends exactly
    // one description. The walks in entry, entryAt and find count on that.
    block.text += '\0';
    block.codes.push_back(static_cast<std::int32_t>(code));
    if (!covered)
        m_uncovered.push_back(static_cast<std::uint32_t>(m_size));
    // Ranks 0, 64, 128 and so on leave their unfolded text here, so the fence at or before a rank
    // is m_fences[rank / kFenceEvery].
    if (m_size % kFenceEvery == 0)
        m_fences.emplace_back(description);
    m_highest = std::max(m_highest, code);
    // Stays at its value from the build, while m_highest goes on rising with later updates;
    // ranksOf uses the difference to skip its scan.
    m_highestRanked = m_highest;
    ++m_size;
    return true;
}

void DescriptionCopy::finish() {
    if (!m_blocks.empty()) {
        m_blocks.back().text.shrink_to_fit();
        m_blocks.back().codes.shrink_to_fit();
    }
    for (Block& block : m_blocks)
        block.marks.shrink_to_fit();
    m_fences.shrink_to_fit();
    m_uncovered.shrink_to_fit();
    // One bit a rank, rounded up to whole words: 130 ranks take 3 words. All start alive.
    m_dead.assign((m_size + 63) / 64, 0);
}

// Jumps to the nearest mark at or before the index and steps over the remaining NULs: index 70
// starts from marks[2], the start of description 64, and skips 6. The index must be below the
// block's number of codes.
std::string_view DescriptionCopy::entry(const Block& block, std::size_t index) const {
    const char* text = block.text.data();
    const char* end = text + block.text.size();
    const char* start = text + block.marks[index / kMarkEvery];
    for (std::size_t k = index % kMarkEvery; k > 0; --k)
        start = static_cast<const char*>(std::memchr(start, '\0', end - start)) + 1;
    const auto* stop = static_cast<const char*>(std::memchr(start, '\0', end - start));
    return std::string_view(start, static_cast<std::size_t>(stop - start));
}

std::pair<std::size_t, std::string_view> DescriptionCopy::entryAt(const Block& block,
                                                                  std::size_t at) const {
    // The last mark not beyond the byte. The first mark of a block is 0, so there is one for any
    // offset.
    const auto mark = static_cast<std::size_t>(
        std::upper_bound(block.marks.begin(), block.marks.end(), at) - block.marks.begin() - 1);
    const char* text = block.text.data();
    const char* end = text + block.text.size();
    std::size_t index = mark * kMarkEvery;
    const char* start = text + block.marks[mark];
    for (;;) {
        const auto* stop = static_cast<const char*>(std::memchr(start, '\0', end - start));
        // The first NUL at or after the byte closes the description that holds it; a byte that is
        // itself the NUL counts as part of the description it ends.
        if (static_cast<std::size_t>(stop - text) >= at)
            return {index, std::string_view(start, static_cast<std::size_t>(stop - start))};
        start = stop + 1;
        ++index;
    }
}

std::int32_t DescriptionCopy::codeOf(std::uint32_t rank) const {
    // The last block whose firstRank is not above the rank. With blocks starting at 0 and 5000,
    // rank 4999 is entry 4999 of the first and rank 5000 is entry 0 of the second.
    const auto block =
        std::upper_bound(m_blocks.begin(), m_blocks.end(), rank,
                         [](std::uint32_t r, const Block& b) { return r < b.firstRank; }) -
        1;
    return block->codes[rank - block->firstRank];
}

std::string_view DescriptionCopy::folded(std::uint32_t rank) const {
    const auto block =
        std::upper_bound(m_blocks.begin(), m_blocks.end(), rank,
                         [](std::uint32_t r, const Block& b) { return r < b.firstRank; }) -
        1;
    return entry(*block, rank - block->firstRank);
}

// Takes no lock, because update already holds the mutex when it calls this. Dead ranks are left
// out, so a product moved to m_apart yields none.
std::vector<std::uint32_t> DescriptionCopy::ranksOf(std::int64_t code) const {
    std::vector<std::uint32_t> ranks;
    if (code > m_highestRanked)
        return ranks; // added since the copy was built
    for (const Block& block : m_blocks)
        for (std::size_t i = 0; i < block.codes.size(); ++i)
            if (block.codes[i] == code) {
                const auto rank = static_cast<std::uint32_t>(block.firstRank + i);
                if (!isDead(rank))
                    ranks.push_back(rank);
            }
    return ranks;
}

DescriptionCopy::Candidates DescriptionCopy::find(const SearchTerm& term,
                                                  std::size_t wanted) const {
    std::shared_lock lock(m_mutex);
    std::vector<std::uint32_t> ranks;
    std::size_t stopAt = m_size; // ranks from here on are not wanted
    bool stopped = false;
    auto take = [&](std::uint32_t rank) {
        ranks.push_back(rank);
        if (!stopped && ranks.size() >= wanted) {
            stopped = true;
            // The list runs on to the next fence, because only there is a written description kept
            // to serve as the bound. If the last one wanted has rank 130, ranks up to 191 are
            // still taken and stopAt becomes 192.
            stopAt = (rank / kFenceEvery + 1) * kFenceEvery;
        }
    };
    auto uncovered = m_uncovered.begin();
    // Takes one rank, in ascending order; false once nothing more is wanted. Descriptions that
    // every search must consider come in at their places.
    auto offer = [&](std::uint32_t rank) {
        // Merges the uncovered ranks below this hit so that the result stays ascending. One equal
        // to the hit is skipped here and taken once as the hit itself.
        for (; uncovered != m_uncovered.end() && *uncovered <= rank; ++uncovered) {
            if (*uncovered == rank || isDead(*uncovered))
                continue;
            if (*uncovered >= stopAt)
                return false;
            take(*uncovered);
        }
        // Tested after the merge, since an uncovered rank taken just above may have lowered
        // stopAt.
        if (rank >= stopAt)
            return false;
        take(rank);
        return true;
    };

    const Finder finder(term.anchor());
    bool more = true;
    for (const Block& block : m_blocks) {
        if (!more || block.firstRank >= stopAt)
            break;
        // A search's threads do not take the processor from others when woken, and neither
        // does a barcode scan's: one arriving while the copy is read would wait for the whole
        // scan of tens of milliseconds. A turn offered between blocks lets it in at once.
        if (block.firstRank != 0)
            std::this_thread::yield();
        const std::string_view text(block.text);
        // With no anchor to look for, every living description is tested against the term in turn.
        if (term.anchor().empty()) {
            std::size_t start = 0;
            for (std::size_t i = 0; more && i < block.codes.size(); ++i) {
                const std::size_t stop = text.find('\0', start);
                const auto rank = static_cast<std::uint32_t>(block.firstRank + i);
                if (!isDead(rank) && term.matches(text.substr(start, stop - start)))
                    more = offer(rank);
                start = stop + 1;
            }
            continue;
        }
        for (std::size_t at = finder.find(text, 0); more && at != std::string_view::npos;) {
            const auto [index, description] = entryAt(block, at);
            const auto rank = static_cast<std::uint32_t>(block.firstRank + index);
            if (!isDead(rank) && term.matches(description))
                more = offer(rank);
            // Resumes behind the NUL of the description just tested, so one holding the anchor
            // several times is tested and offered only once.
            const std::size_t next =
                static_cast<std::size_t>(description.data() - text.data()) + description.size() + 1;
            at = finder.find(text, next);
        }
    }
    // Uncovered descriptions after the last hit.
    for (; more && uncovered != m_uncovered.end(); ++uncovered) {
        // A renamed product keeps its old rank in m_uncovered, so dead ranks have to be dropped
        // here too.
        if (isDead(*uncovered))
            continue;
        if (*uncovered >= stopAt)
            break;
        take(*uncovered);
    }

    Candidates candidates;
    candidates.ranked.reserve(ranks.size());
    for (std::uint32_t rank : ranks)
        candidates.ranked.push_back(codeOf(rank));
    std::size_t first = stopAt;
    if (!ranks.empty()) {
        // Rounds down to a fence: a first candidate of rank 70 gives fence 1, rank 64. With stopAt
        // 192 the span is 128; in a copy of 150 products reach is 150 and the span 86.
        first = ranks.front() / kFenceEvery * kFenceEvery;
        candidates.from = m_fences[ranks.front() / kFenceEvery];
    }
    // A stopAt below m_size was set by take and is a multiple of kFenceEvery, so this fence is
    // exactly the description of rank stopAt. Otherwise the list ran to the end and needs no
    // bound.
    if (stopAt < m_size)
        candidates.before = m_fences[stopAt / kFenceEvery];
    candidates.reach = std::min(stopAt, m_size);
    candidates.span = candidates.reach - std::min(first, candidates.reach);
    // These are not counted against the number wanted: having no rank, they cannot be placed
    // before or after the bound.
    for (const auto& [code, apart] : m_apart)
        if (!apart.covered || term.matches(apart.folded))
            candidates.unranked.push_back(code);
    return candidates;
}

std::int64_t DescriptionCopy::highestCode() const {
    std::shared_lock lock(m_mutex);
    return m_highest;
}

// Needs the mutex held exclusively and the product's living ranks. A product already apart only
// has its text replaced, and it stays apart even when renamed back, as dead ranks are not revived.
bool DescriptionCopy::apply(std::int64_t code, std::string folded, bool covered,
                            const std::vector<std::uint32_t>& ranks) {
    m_highest = std::max(m_highest, code);
    if (const auto it = m_apart.find(code); it != m_apart.end()) {
        if (it->second.folded == folded)
            return false;
        it->second = {std::move(folded), covered};
        return true;
    }
    // An empty list has to be ruled out first, since all_of is true for it and a new product would
    // pass for an unchanged one. If the product has several ranks, one differing text is enough to
    // move it apart.
    const bool same = !ranks.empty() && std::all_of(ranks.begin(), ranks.end(), [&](auto rank) {
        return this->folded(rank) == folded;
    });
    if (same)
        return false;
    for (std::uint32_t rank : ranks)
        markDead(rank);
    m_apart[code] = {std::move(folded), covered};
    return true;
}

bool DescriptionCopy::update(std::int64_t code, std::string_view description) {
    if (code <= 0)
        return false;
    std::string folded;
    const bool covered = m_folding.append(folded, description);
    // Folded and trimmed before the lock is taken, to keep the time searches are shut out short.
    folded.resize(withoutTrailingBlanks(folded).size());
    std::unique_lock lock(m_mutex);
    return apply(code, std::move(folded), covered, ranksOf(code));
}

void DescriptionCopy::update(const std::vector<Product>& products) {
    // A short list scans the codes at most once for each product. This branch must come before the
    // lock below, because the single update takes the same mutex, which is not recursive.
    if (products.size() <= 8) {
        for (const Product& product : products)
            update(product.code, product.description);
        return;
    }
    // Where each of them stands, in one pass over every code.
    std::vector<std::int64_t> codes;
    for (const Product& product : products)
        codes.push_back(product.code);
    std::sort(codes.begin(), codes.end());
    std::unique_lock lock(m_mutex);
    // One slot for each sorted code. A code listed twice uses the slot of its first position: for
    // 5, 5, 9 both fives read slot 0 and slot 1 stays empty.
    std::vector<std::vector<std::uint32_t>> ranks(codes.size());
    for (const Block& block : m_blocks)
        for (std::size_t i = 0; i < block.codes.size(); ++i) {
            const auto at = std::lower_bound(codes.begin(), codes.end(), block.codes[i]);
            const auto rank = static_cast<std::uint32_t>(block.firstRank + i);
            if (at != codes.end() && *at == block.codes[i] && !isDead(rank))
                ranks[static_cast<std::size_t>(at - codes.begin())].push_back(rank);
        }
    for (const Product& product : products) {
        if (product.code <= 0)
            continue;
        std::string folded;
        const bool covered = m_folding.append(folded, product.description);
        folded.resize(withoutTrailingBlanks(folded).size());
        const auto at = std::lower_bound(codes.begin(), codes.end(), product.code);
        // If a product is listed twice, the later entry wins: once the first has moved it apart,
        // apply finds it in m_apart and does not look at the ranks gathered before.
        apply(product.code, std::move(folded), covered,
              ranks[static_cast<std::size_t>(at - codes.begin())]);
    }
}

std::size_t DescriptionCopy::size() const {
    std::shared_lock lock(m_mutex);
    return m_size;
}

std::size_t DescriptionCopy::unrankedCount() const {
    std::shared_lock lock(m_mutex);
    return m_apart.size();
}

// An estimate, counting capacities rather than lengths because reserved room is held too. A fence
// of up to 15 bytes is taken to fit inside the string object, and each product kept apart adds a
// flat 64 bytes to its text.
std::size_t DescriptionCopy::bytes() const {
    std::shared_lock lock(m_mutex);
    std::size_t total = sizeof(*this);
    for (const Block& block : m_blocks)
        total += block.text.capacity() + block.codes.capacity() * sizeof(std::int32_t) +
                 block.marks.capacity() * sizeof(std::uint32_t);
    total += m_blocks.capacity() * sizeof(Block);
    total += m_uncovered.capacity() * sizeof(std::uint32_t);
    total += m_dead.capacity() * sizeof(std::uint64_t);
    for (const std::string& fence : m_fences)
        total += sizeof(std::string) + (fence.size() > 15 ? fence.capacity() + 1 : 0);
    for (const auto& [code, apart] : m_apart)
        total += 64 + apart.folded.capacity();
    return total;
}

} // namespace tallyra::search
