#include "binary_plist_shape.h"

#include <cstring>
#include <optional>

namespace ravix::BinaryPlistShape {

namespace {

// "bplist00", the objects, the offset table, then a 32-byte trailer.
constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;

// Object markers: the high nibble is the type, the low one a length (0xF: an integer
// object with the length follows).
constexpr std::uint8_t typeData = 0x4;
constexpr std::uint8_t typeAsciiString = 0x5;
constexpr std::uint8_t typeUtf16String = 0x6;
constexpr std::uint8_t typeDictionary = 0xD;
constexpr std::uint8_t typeInteger = 0x1;

bool isIntegerSize(std::uint64_t size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

struct ObjectHeader {
    std::uint8_t type;
    std::uint64_t length;   // entries, bytes or UTF-16 units, by type
    std::uint64_t payload;  // offset of what follows the marker and its length
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> file) : file_(file) {}

    bool readTrailer()
    {
        if (file_.size() < headerSize + trailerSize || std::memcmp(file_.data(), "bplist00", headerSize) != 0)
            return false;
        const std::uint8_t* trailer = file_.data() + file_.size() - trailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = bigEndian(trailer + 8, 8);
        topObject_ = bigEndian(trailer + 16, 8);
        tableOffset_ = bigEndian(trailer + 24, 8);
        const std::uint64_t trailerStart = file_.size() - trailerSize;
        if (!isIntegerSize(offsetSize_) || !isIntegerSize(refSize_))
            return false;
        if (objectCount_ == 0 || topObject_ >= objectCount_)
            return false;
        if (tableOffset_ < headerSize || tableOffset_ > trailerStart)
            return false;
        // The whole table lies between the objects and the trailer.
        return objectCount_ <= (trailerStart - tableOffset_) / offsetSize_;
    }

    // The object of index, when its offset lies in the object area.
    std::optional<ObjectHeader> object(std::uint64_t index) const
    {
        if (index >= objectCount_)
            return std::nullopt;
        const std::uint64_t offset = bigEndian(file_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < headerSize || offset >= tableOffset_)
            return std::nullopt;
        const std::uint8_t marker = file_[offset];
        ObjectHeader header{static_cast<std::uint8_t>(marker >> 4), static_cast<std::uint64_t>(marker & 0xF),
                            offset + 1};
        if (header.length != 0xF)
            return header;
        // A longer length is an integer object of 1, 2, 4 or 8 bytes right after the marker.
        if (header.payload >= tableOffset_)
            return std::nullopt;
        const std::uint8_t lengthMarker = file_[header.payload];
        const std::uint64_t lengthSize = std::uint64_t(1) << (lengthMarker & 0xF);
        if ((lengthMarker >> 4) != typeInteger || !isIntegerSize(lengthSize) ||
            lengthSize > tableOffset_ - header.payload - 1)
            return std::nullopt;
        header.length = bigEndian(file_.data() + header.payload + 1, lengthSize);
        header.payload += 1 + lengthSize;
        return header;
    }

    // True when count units of unitSize bytes fit between at and the offset table.
    bool fits(std::uint64_t at, std::uint64_t count, std::uint64_t unitSize) const
    {
        return at <= tableOffset_ && count <= (tableOffset_ - at) / unitSize;
    }

    bool isKey(std::uint64_t index) const
    {
        auto header = object(index);
        if (!header)
            return false;
        if (header->type == typeAsciiString) {
            if (!fits(header->payload, header->length, 1))
                return false;
            for (std::uint64_t i = 0; i < header->length; ++i)
                if (file_[header->payload + i] >= 0x80)
                    return false;
            return true;
        }
        if (header->type == typeUtf16String) {
            if (!fits(header->payload, header->length, 2))
                return false;
            // Surrogates only in pairs, so the text converts to valid UTF-8. No U+0000
            // either: libplist aborts on a key whose converted length disagrees with its
            // C-string length.
            for (std::uint64_t i = 0; i < header->length; ++i) {
                const std::uint64_t unit = bigEndian(file_.data() + header->payload + 2 * i, 2);
                if (unit == 0)
                    return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (i + 1 >= header->length)
                        return false;
                    const std::uint64_t next = bigEndian(file_.data() + header->payload + 2 * (i + 1), 2);
                    if (next < 0xDC00 || next > 0xDFFF)
                        return false;
                    ++i;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return false;
                }
            }
            return true;
        }
        return false;
    }

    bool isData(std::uint64_t index) const
    {
        auto header = object(index);
        return header && header->type == typeData && fits(header->payload, header->length, 1);
    }

    bool topIsFlatDataDictionary() const
    {
        auto top = object(topObject_);
        if (!top || top->type != typeDictionary || !fits(top->payload, top->length, 2 * refSize_))
            return false;
        const std::uint8_t* keys = file_.data() + top->payload;
        const std::uint8_t* values = keys + top->length * refSize_;
        for (std::uint64_t i = 0; i < top->length; ++i) {
            if (!isKey(bigEndian(keys + i * refSize_, refSize_)) || !isData(bigEndian(values + i * refSize_, refSize_)))
                return false;
        }
        return true;
    }

private:
    std::span<const std::uint8_t> file_;
    std::uint64_t offsetSize_ = 0;
    std::uint64_t refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t topObject_ = 0;
    std::uint64_t tableOffset_ = 0;
};

}  // namespace

bool isFlatDataDictionary(std::span<const std::uint8_t> file)
{
    Reader reader(file);
    return reader.readTrailer() && reader.topIsFlatDataDictionary();
}

}  // namespace ravix::BinaryPlistShape
