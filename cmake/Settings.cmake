# Outside addresses. These are the build-time defaults; at run time an environment variable of the
# same name overrides each one (scripts/run points the plug-in at the stand-in services that way).
# The .example names are placeholders: set the real addresses when configuring a release build, e.g.
#   cmake -S . -B build -DVEXLO_CHORD_SERVICE_URL=https://chords.example.com/api
set(VEXLO_CHORD_SERVICE_URL "https://chords.dorv.example/api" CACHE STRING
    "Chord service base address; its path ends in /api")
set(VEXLO_ACCOUNT_SERVICE_URL "https://accounts.dorv.example" CACHE STRING
    "Account service base address; /api/v1/login follows it")
set(VEXLO_WEB_SITE_URL "https://dorv.example" CACHE STRING
    "Web site address; every page path follows it")
set(VEXLO_COMMUNITY_INVITE_URL "https://community.dorv.example/invite" CACHE STRING
    "Community invite link")
set(VEXLO_SURVEY_FORM_URL "https://dorv.example/survey" CACHE STRING
    "Survey form address")

# This file is included before the library target exists, so the definitions are added once the
# top-level file has been read.
function(vexlo_apply_service_settings)
    target_compile_definitions(vexlo_shared PUBLIC
        VEXLO_DEFAULT_CHORD_SERVICE_URL="${VEXLO_CHORD_SERVICE_URL}"
        VEXLO_DEFAULT_ACCOUNT_SERVICE_URL="${VEXLO_ACCOUNT_SERVICE_URL}"
        VEXLO_DEFAULT_WEB_SITE_URL="${VEXLO_WEB_SITE_URL}"
        VEXLO_DEFAULT_COMMUNITY_INVITE_URL="${VEXLO_COMMUNITY_INVITE_URL}"
        VEXLO_DEFAULT_SURVEY_FORM_URL="${VEXLO_SURVEY_FORM_URL}")
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL vexlo_apply_service_settings)
