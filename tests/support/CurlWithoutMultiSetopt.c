// Stands in for libcurl, as "libcurl.so" in a folder of its own that LD_LIBRARY_PATH names, without
// curl_multi_setopt: a libcurl the request code must still work with. Every other function the
// request code binds is forwarded to the real library, the file VEXLO_REAL_LIBCURL names.
#define _GNU_SOURCE
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <stdlib.h>

// Handle of the real library, or null when VEXLO_REAL_LIBCURL is unset or fails to open. Every
// forwarder then returns its failure value (CURLE_FAILED_INIT, CURLM_INTERNAL_ERROR or null)
// instead of calling through.
static void* real;

// Opened at load, before any caller's thread can ask for a function.
__attribute__ ((constructor)) static void openRealLibrary (void)
{
    const char* path = getenv ("VEXLO_REAL_LIBCURL");
    // RTLD_NOW resolves all of the real library's symbols before dlopen returns, so a library that
    // cannot be bound fails here with null rather than at a later call.
    real = path != NULL ? dlopen (path, RTLD_NOW | RTLD_LOCAL) : NULL;
}

// The name is looked up in the real library afresh on each call. With no real library, every
// lookup gives null.
static void* function (const char* name) { return real != NULL ? dlsym (real, name) : NULL; }

CURLcode curl_global_init (long flags)
{
    CURLcode (*f) (long) = (CURLcode (*) (long)) function ("curl_global_init");
    return f != NULL ? f (flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init (void)
{
    CURL* (*f) (void) = (CURL * (*) (void) ) function ("curl_easy_init");
    return f != NULL ? f() : NULL;
}

// The value's type follows from the option's number, as curl.h defines the ranges.
CURLcode curl_easy_setopt (CURL* handle, CURLoption option, ...)
{
    // Fetched as a variadic pointer so the call below passes exactly one extra argument, whatever
    // its type.
    CURLcode (*f) (CURL*, CURLoption, ...) = (CURLcode (*) (CURL*, CURLoption, ...)) function ("curl_easy_setopt");
    if (f == NULL)
        return CURLE_FAILED_INIT;

    // A variadic function cannot hand its own arguments on, so the single value is read with its
    // true type and passed again as one argument. Reading a 64-bit curl_off_t as a long, or a
    // pointer as a long, would misread it where the sizes differ.
    va_list values;
    va_start (values, option);
    CURLcode result;
    // Under curl.h's ranges, options from 0 to 9999 take a long and options from 30000 to 39999
    // take a curl_off_t. The others take a pointer: objects from 10000, functions from 20000 and
    // blobs from 40000.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = f (handle, option, va_arg (values, long));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        result = f (handle, option, va_arg (values, curl_off_t));
    else
        result = f (handle, option, va_arg (values, void*)); // objects, functions, blobs
    // Each va_start needs its va_end before returning, on every path that read the list.
    va_end (values);
    return result;
}

CURLcode curl_easy_getinfo (CURL* handle, CURLINFO info, ...)
{
    CURLcode (*f) (CURL*, CURLINFO, ...) = (CURLcode (*) (CURL*, CURLINFO, ...)) function ("curl_easy_getinfo");
    if (f == NULL)
        return CURLE_FAILED_INIT;

    // Every CURLINFO query takes one argument, a pointer the real function writes through. It is
    // therefore read as void* whatever the info's type.
    va_list values;
    va_start (values, info);
    const CURLcode result = f (handle, info, va_arg (values, void*)); // always where to put it
    va_end (values);
    return result;
}

void curl_easy_cleanup (CURL* handle)
{
    void (*f) (CURL*) = (void (*) (CURL*)) function ("curl_easy_cleanup");
    // Without the real library there is nothing to free, so the call does nothing.
    if (f != NULL)
        f (handle);
}

CURLM* curl_multi_init (void)
{
    CURLM* (*f) (void) = (CURLM * (*) (void) ) function ("curl_multi_init");
    return f != NULL ? f() : NULL;
}

CURLMcode curl_multi_add_handle (CURLM* multi, CURL* easy)
{
    CURLMcode (*f) (CURLM*, CURL*) = (CURLMcode (*) (CURLM*, CURL*)) function ("curl_multi_add_handle");
    // The multi calls report a missing real function as CURLM_INTERNAL_ERROR, and the easy calls
    // report it as CURLE_FAILED_INIT.
    return f != NULL ? f (multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle (CURLM* multi, CURL* easy)
{
    CURLMcode (*f) (CURLM*, CURL*) = (CURLMcode (*) (CURLM*, CURL*)) function ("curl_multi_remove_handle");
    return f != NULL ? f (multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform (CURLM* multi, int* running)
{
    CURLMcode (*f) (CURLM*, int*) = (CURLMcode (*) (CURLM*, int*)) function ("curl_multi_perform");
    return f != NULL ? f (multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wait (CURLM* multi, struct curl_waitfd* extra, unsigned int count, int timeoutMs, int* ready)
{
    CURLMcode (*f) (CURLM*, struct curl_waitfd*, unsigned int, int, int*) =
        (CURLMcode (*) (CURLM*, struct curl_waitfd*, unsigned int, int, int*)) function ("curl_multi_wait");
    return f != NULL ? f (multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read (CURLM* multi, int* left)
{
    CURLMsg* (*f) (CURLM*, int*) = (CURLMsg * (*) (CURLM*, int*) ) function ("curl_multi_info_read");
    // Null here also reads as "no more messages" to a caller looping until it gets null.
    return f != NULL ? f (multi, left) : NULL;
}

CURLMcode curl_multi_cleanup (CURLM* multi)
{
    CURLMcode (*f) (CURLM*) = (CURLMcode (*) (CURLM*)) function ("curl_multi_cleanup");
    return f != NULL ? f (multi) : CURLM_INTERNAL_ERROR;
}

struct curl_slist* curl_slist_append (struct curl_slist* list, const char* text)
{
    struct curl_slist* (*f) (struct curl_slist*, const char*) =
        (struct curl_slist * (*) (struct curl_slist*, const char*) ) function ("curl_slist_append");
    return f != NULL ? f (list, text) : NULL;
}

void curl_slist_free_all (struct curl_slist* list)
{
    void (*f) (struct curl_slist*) = (void (*) (struct curl_slist*)) function ("curl_slist_free_all");
    // Does nothing without the real function, the same as cleanup.
    if (f != NULL)
        f (list);
}

curl_version_info_data* curl_version_info (CURLversion age)
{
    curl_version_info_data* (*f) (CURLversion) =
        (curl_version_info_data * (*) (CURLversion)) function ("curl_version_info");
    // Null here gives callers no version data to read.
    return f != NULL ? f (age) : NULL;
}
