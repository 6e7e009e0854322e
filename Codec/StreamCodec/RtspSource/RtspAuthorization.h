// Logging in to an RTSP server: answers the server's challenge (WWW-Authenticate) with Digest
// (RFC 2617, MD5 and MD5-sess, with or without qop=auth) or, when that is all it offers,
// Basic. Credentials are sent only after a challenge, never up front.
#pragma once

#include <string>
#include <vector>

class RtspAuthorization
{
public:
    void set_login(const std::string& user, const std::string& password);
    bool has_login() const { return !user_.empty() || !password_.empty(); }

    // Takes the challenges of a 401 reply. False when none is usable (no login, or only
    // schemes we cannot answer).
    bool take_challenge(const std::vector<std::string>& challenges);

    // The Authorization header value for a request, or "" before any challenge.
    std::string header(const std::string& method, const std::string& uri);

    // Whether a challenge has been taken (requests carry a login from then on).
    bool answering() const { return scheme_ != kNone; }

    // Whether the last challenge said the nonce had gone stale (a retry may succeed).
    bool stale() const { return stale_; }

    // Overwrites the password in memory.
    void wipe();

private:
    enum Scheme
    {
        kNone,
        kBasic,
        kDigest,
    };

    std::string user_;
    std::string password_;
    Scheme scheme_ = kNone;
    std::string realm_;
    std::string nonce_;
    std::string opaque_;
    std::string algorithm_;
    bool qop_auth_ = false;
    bool stale_ = false;
    unsigned nonce_count_ = 0;
};

// Lower-case hex MD5 of `text` (exposed for tests).
std::string Md5Hex(const std::string& text);
