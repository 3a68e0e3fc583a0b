# Embedded resources: icons, the logo, images, the typeface and the translation files, compiled
# into the BinaryData namespace (target vexlo_binary_data). Include after find_package(JUCE).
#
# Only small sources are committed: the PNGs are rendered from SVG with rsvg-convert and the
# typeface is merged from Debian's Noto fonts by tools/build_font.py, both at build time.

get_filename_component(VEXLO_RESOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(VEXLO_RESOURCE_SOURCE_DIR "${VEXLO_RESOURCE_ROOT}/resources")
set(VEXLO_RESOURCE_BUILD_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated-resources")
file(MAKE_DIRECTORY "${VEXLO_RESOURCE_BUILD_DIR}")

find_program(VEXLO_RSVG_CONVERT rsvg-convert REQUIRED)

# Debian's Python carries fontTools; another python3 may come first on PATH.
set(VEXLO_FONT_PYTHON "/usr/bin/python3" CACHE FILEPATH "Python with fontTools, for the typeface build")
# Where finished typefaces are kept between builds and clones (empty: ~/.cache/vexlo/font).
set(VEXLO_FONT_CACHE_DIR "" CACHE PATH "Cache folder for the built typeface")

set(VEXLO_FONT_INPUTS
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")

foreach(font IN LISTS VEXLO_FONT_INPUTS)
    if(NOT EXISTS "${font}")
        message(FATAL_ERROR "Missing ${font}: run scripts/setup (fonts-noto-core, fonts-noto-cjk)")
    endif()
endforeach()

set(VEXLO_ICON_FILES
    icon-settings.svg
    icon-star.svg
    icon-star-black.svg
    icon-bookmark-yellow.svg
    icon-x.svg
    icon-x-black.svg
    icon-chord-library.svg
    icon-chord-library-black.svg
    icon-arrow-left.svg
    icon-reset.svg
    icon-direction-1.svg
    icon-direction-2.svg
    icon-direction-3.svg
    icon-direction-4.svg
    vexlo-logo.svg)

set(VEXLO_TRANSLATION_FILES
    Spanish.txt Portuguese.txt German.txt Hindi.txt Korean.txt
    Japanese.txt French.txt Italian.txt Russian.txt)

# Each rendered image as name:width:height. The SVG of the same name is in resources/images.
set(VEXLO_RENDERED_IMAGES
    "wave:641:634"
    "icon-vexlo:1518:1868"
    "glimra-tab-button:200:87"
    "Glimra1:500:500"
    "Glimra2:500:500"
    "Glimra3:500:500"
    "GlimraZorvane:500:500"
    "Glimra4Kestrin:500:500"
    "Glimra4Yvane:500:500"
    "GlimraTreel:500:500")

set(vexlo_committed_sources)
set(vexlo_image_sources)
set(vexlo_binary_files)
set(vexlo_generation_stamps)

foreach(name IN LISTS VEXLO_ICON_FILES)
    list(APPEND vexlo_committed_sources "${VEXLO_RESOURCE_SOURCE_DIR}/icons/${name}")
endforeach()

# juce_add_binary_data checks at configure time that every file exists, before any build step
# could make one; an empty stand-in satisfies it, and each generator writes a stamp of its own
# so that the real file is always made before BinaryData is written.
function(_vexlo_generated_placeholder path)
    if(NOT EXISTS "${path}")
        file(TOUCH "${path}")
    endif()
endfunction()

foreach(entry IN LISTS VEXLO_RENDERED_IMAGES)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 width)
    list(GET entry 2 height)
    set(source "${VEXLO_RESOURCE_SOURCE_DIR}/images/${name}.svg")
    set(output "${VEXLO_RESOURCE_BUILD_DIR}/${name}.png")
    _vexlo_generated_placeholder("${output}")
    add_custom_command(
        OUTPUT "${output}.stamp"
        BYPRODUCTS "${output}"
        COMMAND "${VEXLO_RSVG_CONVERT}" --width ${width} --height ${height} --output "${output}" "${source}"
        COMMAND "${CMAKE_COMMAND}" -E touch "${output}.stamp"
        DEPENDS "${source}"
        COMMENT "Rendering ${name}.png"
        VERBATIM)
    list(APPEND vexlo_image_sources "${source}")
    list(APPEND vexlo_binary_files "${output}")
    list(APPEND vexlo_generation_stamps "${output}.stamp")
endforeach()

set(VEXLO_FONT_OUTPUT "${VEXLO_RESOURCE_BUILD_DIR}/vexlo-sans.ttf.gz")
list(GET VEXLO_FONT_INPUTS 0 vexlo_noto_sans)
list(GET VEXLO_FONT_INPUTS 1 vexlo_noto_devanagari)
list(GET VEXLO_FONT_INPUTS 2 vexlo_noto_cjk)
set(vexlo_font_cache_argument)
if(VEXLO_FONT_CACHE_DIR)
    set(vexlo_font_cache_argument --cache-dir "${VEXLO_FONT_CACHE_DIR}")
endif()
_vexlo_generated_placeholder("${VEXLO_FONT_OUTPUT}")
add_custom_command(
    OUTPUT "${VEXLO_FONT_OUTPUT}.stamp"
    BYPRODUCTS "${VEXLO_FONT_OUTPUT}"
    COMMAND "${VEXLO_FONT_PYTHON}" "${VEXLO_RESOURCE_ROOT}/tools/build_font.py"
            --output "${VEXLO_FONT_OUTPUT}"
            --noto-sans "${vexlo_noto_sans}"
            --noto-devanagari "${vexlo_noto_devanagari}"
            --noto-cjk "${vexlo_noto_cjk}"
            ${vexlo_font_cache_argument}
    COMMAND "${CMAKE_COMMAND}" -E touch "${VEXLO_FONT_OUTPUT}.stamp"
    DEPENDS "${VEXLO_RESOURCE_ROOT}/tools/build_font.py" ${VEXLO_FONT_INPUTS}
    COMMENT "Building the typeface (cached after the first build)"
    VERBATIM)
list(APPEND vexlo_binary_files "${VEXLO_FONT_OUTPUT}")
list(APPEND vexlo_generation_stamps "${VEXLO_FONT_OUTPUT}.stamp")

foreach(name IN LISTS VEXLO_TRANSLATION_FILES)
    list(APPEND vexlo_committed_sources "${VEXLO_RESOURCE_SOURCE_DIR}/translations/${name}")
endforeach()

juce_add_binary_data(vexlo_binary_data
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES
        ${vexlo_committed_sources}
        ${vexlo_binary_files})

# JUCE's rule only depends on its list of file names, so it would not notice an edited icon or
# translation; give it the files themselves and the generators' stamps.
add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_vexlo_binary_data/JuceLibraryCode/BinaryData1.cpp"
    APPEND
    DEPENDS ${vexlo_committed_sources} ${vexlo_generation_stamps})
