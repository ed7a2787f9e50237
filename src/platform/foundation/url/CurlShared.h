// Private to URL loading: libcurl set up once for the process, and the one cookie jar that every
// transfer and the cookie storage share. Neither is ever torn down (transfers may run until exit).
#pragma once

#include <curl/curl.h>

namespace url_detail {

void initCurl();
// A share handle holding the cookies, locked per kind of data for use from any thread.
CURLSH* cookieShare();

}  // namespace url_detail
