# libcurl 8.21.0 (tests/third_party/curl, curl's license in its COPYING), built as a shared library
# for the stalled-lookup test: from 8.20 on the resolver threads belong to the multi handle, so the
# request code must end a stalled lookup there too, and Debian 12's 7.88 cannot show that. Only the
# test's child process loads it (LD_LIBRARY_PATH); nothing of it goes into the plug-in.
#
# Built once, in the tree whose runner runs that test (VEXLO_TEST_NEWER_LIBCURL), with what Debian's
# build-essential, cmake and ninja give: plain HTTP and the threaded resolver, no TLS, no
# compression, no other protocol libraries (the test's request is plain HTTP to a name that never
# resolves). ccache covers it as it does the rest.
if(NOT VEXLO_TEST_NEWER_LIBCURL)
    return()
endif()

include(ExternalProject)

set(VEXLO_NEWER_LIBCURL_VERSION 8.21.0)
set(VEXLO_NEWER_LIBCURL_BUILD "${PROJECT_BINARY_DIR}/third_party/curl-${VEXLO_NEWER_LIBCURL_VERSION}")
set(VEXLO_NEWER_LIBCURL_DIR "${VEXLO_NEWER_LIBCURL_BUILD}/lib")

ExternalProject_Add(vexlo_newer_libcurl
    URL "${CMAKE_CURRENT_LIST_DIR}/curl/curl-${VEXLO_NEWER_LIBCURL_VERSION}-lib.tar.xz"
    URL_HASH SHA256=164f9938b3388b7ca350b896d519a219162615f76ac7d093ee197b9b1754125b
    DOWNLOAD_EXTRACT_TIMESTAMP OFF
    PREFIX "${PROJECT_BINARY_DIR}/third_party/curl-prefix"
    BINARY_DIR "${VEXLO_NEWER_LIBCURL_BUILD}"
    CMAKE_CACHE_ARGS
        "-DCMAKE_C_COMPILER_LAUNCHER:STRING=${CMAKE_C_COMPILER_LAUNCHER}"
        -DCMAKE_BUILD_TYPE:STRING=Release
        -DBUILD_SHARED_LIBS:BOOL=ON
        -DBUILD_STATIC_LIBS:BOOL=OFF
        -DBUILD_CURL_EXE:BOOL=OFF
        -DBUILD_TESTING:BOOL=OFF
        -DBUILD_EXAMPLES:BOOL=OFF
        -DBUILD_LIBCURL_DOCS:BOOL=OFF
        -DBUILD_MISC_DOCS:BOOL=OFF
        -DENABLE_CURL_MANUAL:BOOL=OFF
        -DCMAKE_DISABLE_FIND_PACKAGE_Perl:BOOL=ON
        -DENABLE_THREADED_RESOLVER:BOOL=ON
        -DCURL_ENABLE_SSL:BOOL=OFF
        -DCURL_ZLIB:BOOL=OFF
        -DCURL_BROTLI:BOOL=OFF
        -DCURL_ZSTD:BOOL=OFF
        -DCURL_USE_LIBPSL:BOOL=OFF
        -DCURL_USE_LIBSSH2:BOOL=OFF
        -DCURL_DISABLE_LDAP:BOOL=ON
        -DUSE_NGHTTP2:BOOL=OFF
        -DUSE_LIBIDN2:BOOL=OFF
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${VEXLO_NEWER_LIBCURL_DIR}/libcurl.so")

add_dependencies(vexlo_tests vexlo_newer_libcurl)
target_compile_definitions(vexlo_tests PRIVATE VEXLO_NEWER_LIBCURL_DIR="${VEXLO_NEWER_LIBCURL_DIR}"
    VEXLO_NEWER_LIBCURL_VERSION="${VEXLO_NEWER_LIBCURL_VERSION}")
