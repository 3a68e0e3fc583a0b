#include "look/EmbeddedTypeface.h"

#include "BinaryData.h"

#include <memory>

#if JUCE_LINUX || JUCE_BSD
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

namespace vexlo
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
// The typeface read straight from its file in memory with FreeType. JUCE's own FreeType typeface
// would do the same, but the first one it makes scans every font installed on the system for
// their names (hundreds of files, most of a first window's opening time), which this font, found
// by no name, never needs. Outlines, metrics and advances are taken as JUCE takes them: unhinted
// font units over the height from ascender to descender. The font has no 'kern' table (its
// kerning is in GPOS, which JUCE does not apply), so no kerning pairs are added.
class MemoryTypeface final : public juce::CustomTypeface
{
public:
    explicit MemoryTypeface (juce::MemoryBlock file)
        : fontFile (std::move (file))
    {
        if (FT_Init_FreeType (&library) != 0)
        {
            library = nullptr;
            return;
        }

        if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (fontFile.getData()), (FT_Long) fontFile.getSize(),
                                0, &face) != 0 ||
            (face->face_flags & FT_FACE_FLAG_SCALABLE) == 0 || face->ascender - face->descender <= 0)
        {
            release();
            return;
        }

        unitsToHeight = 1.0f / (float) (face->ascender - face->descender);
        setCharacteristics (juce::String (face->family_name), juce::String (face->style_name),
                            (float) face->ascender * unitsToHeight, L' ');
    }

    ~MemoryTypeface() override { release(); }

    bool isValid() const noexcept { return face != nullptr; }

    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        if (face == nullptr)
            return false;

        const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);
        if (FT_Load_Glyph (face, glyphIndex,
                           FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;

        juce::Path shape;
        if (!outlineToPath (face->glyph->outline, shape))
            return false;

        addGlyph (character, shape, (float) face->glyph->metrics.horiAdvance * unitsToHeight);
        return true;
    }

private:
    struct PathBuilder
    {
        juce::Path& path;
        float scale;
        bool open = false;

        juce::Point<float> point (const FT_Vector* v) const
        {
            // Font units grow upwards; a glyph's path grows downwards from the baseline.
            return { (float) v->x * scale, (float) v->y * -scale };
        }
    };

    bool outlineToPath (FT_Outline& outline, juce::Path& path) const
    {
        FT_Outline_Funcs funcs {};
        funcs.move_to = [] (const FT_Vector* to, void* user)
        {
            auto& b = *static_cast<PathBuilder*> (user);
            if (b.open)
                b.path.closeSubPath();
            b.path.startNewSubPath (b.point (to));
            b.open = true;
            return 0;
        };
        funcs.line_to = [] (const FT_Vector* to, void* user)
        {
            auto& b = *static_cast<PathBuilder*> (user);
            b.path.lineTo (b.point (to));
            return 0;
        };
        funcs.conic_to = [] (const FT_Vector* control, const FT_Vector* to, void* user)
        {
            auto& b = *static_cast<PathBuilder*> (user);
            b.path.quadraticTo (b.point (control), b.point (to));
            return 0;
        };
        funcs.cubic_to = [] (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
        {
            auto& b = *static_cast<PathBuilder*> (user);
            b.path.cubicTo (b.point (control1), b.point (control2), b.point (to));
            return 0;
        };

        PathBuilder builder { path, unitsToHeight };
        if (FT_Outline_Decompose (&outline, &funcs, &builder) != 0)
            return false;
        if (builder.open)
            path.closeSubPath();
        return true;
    }

    void release() noexcept
    {
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
        face = nullptr;
        library = nullptr;
    }

    juce::MemoryBlock fontFile; // FreeType reads it for as long as the face exists
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    float unitsToHeight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MemoryTypeface)
};

juce::Typeface::Ptr makeTypeface (juce::MemoryBlock fontFile)
{
    auto typeface = std::make_unique<MemoryTypeface> (std::move (fontFile));
    return typeface->isValid() ? juce::Typeface::Ptr (typeface.release()) : nullptr;
}
#else
juce::Typeface::Ptr makeTypeface (juce::MemoryBlock fontFile)
{
    // The platform's typeface copies what it needs from the data.
    return juce::Typeface::createSystemTypefaceFor (fontFile.getData(), fontFile.getSize());
}
#endif

juce::Typeface::Ptr inflateEmbeddedTypeface()
{
    juce::MemoryBlock fontFile;
    juce::MemoryInputStream packed (BinaryData::vexlosans_ttf_gz, (size_t) BinaryData::vexlosans_ttf_gzSize, false);
    juce::GZIPDecompressorInputStream inflater (&packed, false, juce::GZIPDecompressorInputStream::gzipFormat);

    {
        juce::MemoryOutputStream out (fontFile, false);
        out.writeFromInputStream (inflater, -1);
    }

    // A gzip file ends with the inflated size: a shorter result means damaged data.
    const auto* packedBytes = reinterpret_cast<const juce::uint8*> (BinaryData::vexlosans_ttf_gz);
    const auto expectedSize = juce::ByteOrder::littleEndianInt (packedBytes + BinaryData::vexlosans_ttf_gzSize - 4);

    if (fontFile.isEmpty() || fontFile.getSize() != (size_t) expectedSize)
        return nullptr;

    auto typeface = makeTypeface (std::move (fontFile));

    // JUCE's leak detector keeps one static count per class, made when the first object of the
    // class is. Loading one glyph now makes the counts of the glyph objects before this typeface's
    // static, so they outlive it and see its glyphs freed at exit instead of reporting them.
    if (typeface != nullptr)
        typeface->getStringWidth ("A");

    return typeface;
}
} // namespace

juce::Typeface::Ptr getEmbeddedTypeface()
{
    static const juce::Typeface::Ptr embedded = inflateEmbeddedTypeface();
    return embedded;
}
} // namespace vexlo
