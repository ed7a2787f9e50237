// Where the web views keep their website data (cookies, local storage, caches): under the
// sandbox, in Library/WebKit (caches in Library/Caches/WebKit), as the program does; or in
// memory only, as tests do. Web views made after a change (of this switch or of the sandbox)
// use the new store; those already made keep theirs. Deleting all cookies of the process
// (NSHTTPCookieStorage::deleteAllCookies) also deletes the web views' cookies, stored or not.
// Main thread.
#pragma once

class WebDataStore {
public:
    static void setEphemeral(bool ephemeral);
    static bool isEphemeral();
};
