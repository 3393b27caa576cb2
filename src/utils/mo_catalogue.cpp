/*
 * Parses a gettext .mo catalogue from bytes into two hash tables: ids to their first translation,
 * and plural ids to all of their forms, plus the plural rule from the header entry. Reader checks
 * the magic number, chooses the byte order, bounds-checks every read and throws std::runtime_error
 * on anything inconsistent; parse lets these escape, so a damaged file gives no catalogue at all.
 * The lookups return nullopt for unknown ids and empty forms, leaving the fallback to the caller.
 */
#include "utils/mo_catalogue.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstring>

namespace {

// Compared with the first word read in host order: equal means the same byte order, equal after
// swapping means the opposite one.
constexpr std::uint32_t kMagic = 0x950412de;
// Seven 32-bit header words: magic, revision, entry count, the two table offsets, then hash size
// and offset, which are not used here.
constexpr std::uint32_t kHeaderSize = 28;

class Reader {
public:
    explicit Reader(const QByteArray& data)
        : data_(data)
    {
        if (data.size() < qsizetype(kHeaderSize)) {
            throw std::runtime_error("catalogue too short");
        }
        const std::uint32_t magic = raw_u32(0);
        if (magic == kMagic) {
            swap_ = false;
        } else if (byte_swapped(magic) == kMagic) {
            swap_ = true;
        } else {
            throw std::runtime_error("bad magic number");
        }
    }

    std::uint32_t u32(std::uint32_t offset) const
    {
        const std::uint32_t value = raw_u32(offset);
        return swap_ ? byte_swapped(value) : value;
    }

    // The bytes of a table entry (length, offset) at `entry`.
    QByteArray string_at(std::uint32_t entry) const
    {
        const std::uint64_t length = u32(entry);
        const std::uint64_t offset = u32(entry + 4);
        // Summed in 64 bits so that offset + length cannot wrap: offset 0xFFFFFFF0 with length
        // 0x20 is rejected, not wrapped to 0x10.
        if (offset + length > std::uint64_t(data_.size())) {
            throw std::runtime_error("string outside the catalogue");
        }
        return data_.mid(qsizetype(offset), qsizetype(length));
    }

private:
    std::uint32_t raw_u32(std::uint64_t offset) const
    {
        if (offset + 4 > std::uint64_t(data_.size())) {
            throw std::runtime_error("table outside the catalogue");
        }
        std::uint32_t value = 0;
        // Copied byte-wise, so any offset works regardless of alignment.
        std::memcpy(&value, data_.constData() + offset, 4);
        return value;
    }

    static std::uint32_t byte_swapped(std::uint32_t v)
    {
        return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
    }

    // A reference only, so a Reader must not outlive the array it reads; in parse it is a local of
    // the same scope as the data.
    const QByteArray& data_;
    bool swap_ = false;
};

QString decode(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // Every text is taken as UTF-8, and one invalid sequence makes the whole parse fail.
    if (decoder.hasError()) {
        throw std::runtime_error("text is not UTF-8");
    }
    return text;
}

} // namespace

MoCatalogue MoCatalogue::parse(const QByteArray& data)
{
    const Reader reader(data);
    // The upper 16 bits are the major revision; only 0 and 1 are accepted.
    const std::uint32_t major_revision = reader.u32(4) >> 16;
    if (major_revision > 1) {
        throw std::runtime_error("unknown catalogue revision");
    }
    const std::uint32_t count = reader.u32(8);
    const std::uint32_t originals = reader.u32(12);
    const std::uint32_t translations = reader.u32(16);
    // Each entry takes 8 bytes per table, so larger counts are rejected before reserve allocates
    // for them.
    if (std::uint64_t(count) * 8 > std::uint64_t(data.size())) {
        throw std::runtime_error("entry count larger than the catalogue");
    }
    MoCatalogue catalogue;
    catalogue.entries_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entry i sits 8·i bytes into each table as a length word followed by an offset word.
        const QByteArray original = reader.string_at(originals + i * 8);
        const QByteArray translated = reader.string_at(translations + i * 8);
        // The empty id holds the header; "context\x04id" entries need a context.
        if (original.isEmpty()) {
            // A header without a usable rule keeps the English one.
            if (std::optional<PluralRule> rule = PluralRule::from_header(decode(translated))) {
                catalogue.plural_rule_ = *rule;
            }
            continue;
        }
        if (original.contains('\x04')) {
            continue;
        }
        // A plural id is stored as "singular\0plural"; only the part before the first NUL becomes
        // the key.
        const QByteArray singular = original.left(original.indexOf('\0') < 0 ? original.size() : original.indexOf('\0'));
        const QList<QByteArray> forms = translated.split('\0');
        // An entry with an empty first translation is skipped, so lookups fall back to the id.
        if (forms.first().isEmpty()) {
            continue;
        }
        // The first form also answers plain lookups of the singular id.
        catalogue.entries_.insert(decode(singular), decode(forms.first()));
        if (original.contains('\0')) {
            QStringList texts;
            for (const QByteArray& form : forms) {
                texts << decode(form);
            }
            catalogue.plural_entries_.insert(decode(singular), texts);
        }
    }
    return catalogue;
}

std::optional<QString> MoCatalogue::lookup_plural(const QString& singular, std::uint64_t count) const
{
    const auto it = plural_entries_.constFind(singular);
    if (it == plural_entries_.constEnd()) {
        return std::nullopt;
    }
    // QList::value returns an empty string for an index outside the list, so a rule that gives
    // index 2 for an entry with two forms yields nullopt.
    const QString& form = it->value(plural_rule_.form_for(count));
    if (form.isEmpty()) {
        return std::nullopt;
    }
    return form;
}

std::optional<QString> MoCatalogue::lookup(const QString& message_id) const
{
    if (auto it = entries_.constFind(message_id); it != entries_.constEnd()) {
        return *it;
    }
    return std::nullopt;
}
