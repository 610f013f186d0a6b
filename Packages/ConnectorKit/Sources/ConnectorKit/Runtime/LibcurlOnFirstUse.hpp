// libcurl, opened the first time a request or an address needs it instead of linked into the program.
//
// libcurl brings about twenty shared libraries of its own (TLS, LDAP, SSH, Kerberos, IDN, the
// compressors). Linked, every launch loaded and relocated all of them before the window could draw,
// though the first request comes only after it is up (and some launches make none). Here the
// program reaches libcurl only through this table of the functions it calls, filled from the
// library when the first address is parsed or the first request made. libcurl's own headers still
// give every type and constant; only the functions come through the table.
#pragma once

#include <curl/curl.h>

namespace ConnectorKit {

struct Libcurl
{
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_free) free;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_socket_action) multi_socket_action;
    decltype(&::curl_share_cleanup) share_cleanup;
    decltype(&::curl_share_init) share_init;
    decltype(&::curl_share_setopt) share_setopt;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_dup) url_dup;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_set) url_set;
};

// libcurl's functions, the library opened and its global set-up done on the first call, from any
// thread; kept until the program ends. When it cannot be opened this throws
// ConnectorError::invalid naming why (and logs it), and the next call tries again.
const Libcurl &libcurl();

} // namespace ConnectorKit
