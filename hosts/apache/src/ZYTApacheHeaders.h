// ZYTApacheHeaders.h - the Apache httpd and APR declarations mod_zyt uses,
// included in one place. They are C headers; everything they declare has C
// linkage already.
#ifndef ZYT_APACHE_HEADERS_H
#define ZYT_APACHE_HEADERS_H

#include <apr_buckets.h>
#include <apr_file_info.h>
#include <apr_strings.h>
#include <httpd.h>
#include <http_config.h>
#include <http_core.h>
#include <http_log.h>
#include <http_protocol.h>
#include <http_request.h>
#include <util_filter.h>

#endif  // ZYT_APACHE_HEADERS_H
