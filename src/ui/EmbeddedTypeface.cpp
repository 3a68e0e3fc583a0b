#include "ui/EmbeddedTypeface.h"

#include "BinaryData.h"

#include <memory>

namespace vexlo
{
namespace
{
struct InflatedTypeface
{
    // Some platforms read the font file's bytes for as long as the typeface exists, so they are
    // kept beside it for the life of the process.
    juce::MemoryBlock fontFile;
    juce::Typeface::Ptr typeface;
};

std::unique_ptr<InflatedTypeface> inflateEmbeddedTypeface()
{
    auto result = std::make_unique<InflatedTypeface>();

    juce::MemoryInputStream packed (BinaryData::vexlosans_ttf_gz, (size_t) BinaryData::vexlosans_ttf_gzSize, false);
    juce::GZIPDecompressorInputStream inflater (&packed, false, juce::GZIPDecompressorInputStream::gzipFormat);

    {
        juce::MemoryOutputStream out (result->fontFile, false);
        out.writeFromInputStream (inflater, -1);
    }

    // A gzip file ends with the inflated size: a shorter result means damaged data.
    const auto* packedBytes = reinterpret_cast<const juce::uint8*> (BinaryData::vexlosans_ttf_gz);
    const auto expectedSize = juce::ByteOrder::littleEndianInt (packedBytes + BinaryData::vexlosans_ttf_gzSize - 4);

    if (result->fontFile.isEmpty() || result->fontFile.getSize() != (size_t) expectedSize)
        return result;

    result->typeface = juce::Typeface::createSystemTypefaceFor (result->fontFile.getData(), result->fontFile.getSize());

    // JUCE's leak detector keeps one static count per class, made when the first object of the
    // class is. Loading one glyph now makes the counts of the glyph objects before this typeface's
    // static, so they outlive it and see its glyphs freed at exit instead of reporting them.
    if (result->typeface != nullptr)
        result->typeface->getStringWidth ("A");

    return result;
}
} // namespace

juce::Typeface::Ptr getEmbeddedTypeface()
{
    static const auto embedded = inflateEmbeddedTypeface();
    return embedded->typeface;
}
} // namespace vexlo
