/*
 * Keeps the password entry of an encrypted OFD package and enciphers its parts with SM4-CBC. One
 * random content key serves the whole package; each user entry stores that key wrapped under a key
 * derived from the user's password. A Crypt comes from create, which knows its key, or from parse,
 * which knows it only if this process learned it before; otherwise unlock must succeed before
 * decipher works. Each object guards its state with m_mutex, and the shared cache has a mutex of
 * its own, taken inside the first and never the other way round.
 */
#include "ofd/ofd-crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <pugixml.hpp>

#include <map>
#include <sstream>
#include <stdexcept>

namespace kestrum::ofd {

namespace {

// Also the length in bytes of the content key, the wrapping key and the entry's ID.
constexpr size_t kBlock = 16;
constexpr size_t kSalt = 16;
constexpr size_t kVerifier = 32;
// A random IV followed by the content key enciphered as one block; the key fills the block
// exactly, so no padding is stored.
constexpr size_t kWrapped = 2 * kBlock;
constexpr const char* kCipherName = "SM4-CBC";
// Each user costs a derivation per password try: a longer list is not an entry this engine wrote.
constexpr size_t kMaxUsers = 32;

// Must be held for every use of keyCache, which hands out a reference to the shared map.
std::mutex& cacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct Learned {
    std::string key;
    // Keyed by salt because wrapFor draws a new one for each password: a package written before a
    // password change still finds the password that fits its own entry.
    std::map<std::string, std::string> typed; // password by user salt
};

// Content keys and passwords learned in this process, by entry identity. Memory only.
std::map<std::string, Learned>& keyCache()
{
    static std::map<std::string, Learned> cache;
    return cache;
}

// An empty salt records the content key alone.
void rememberKey(const std::string& id, const std::string& key, const std::string& salt, const std::string& typed)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    Learned& learned = keyCache()[id];
    learned.key = key;
    if (!salt.empty())
        learned.typed[salt] = typed;
}

// Answers the content key whenever the ID is known, even if none of the users' salts is; typed is
// filled in only for those that are.
bool cachedKey(const std::string& id, std::vector<Crypt::User>* users, std::string* key)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto it = keyCache().find(id);
    if (it == keyCache().end())
        return false;
    *key = it->second.key;
    for (Crypt::User& user : *users) {
        auto typed = it->second.typed.find(user.salt);
        if (typed != it->second.typed.end())
            user.typed = typed->second;
    }
    return true;
}

// Throws when the generator fails, so no key, salt or IV is ever made from the zeros the string
// starts with.
std::string randomBytes(size_t n)
{
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&out[0]), int(n)) != 1)
        throw std::runtime_error("no random bytes");
    return out;
}

std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Bytes of a hex text of exactly size bytes; false otherwise.
bool fromHex(const char* text, size_t size, std::string* out)
{
    const std::string hex(text ? text : "");
    // The length is checked first, so the index i / 2 below stays inside the output.
    if (hex.size() != size * 2)
        return false;
    out->assign(size, '\0');
    for (size_t i = 0; i < hex.size(); ++i) {
        const char c = hex[i];
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        if (v < 0)
            return false;
        (*out)[i / 2] = char(((*out)[i / 2] << 4) | v);
    }
    return true;
}

// Key-wrapping key and verifier of a password.
void derive(const std::string& password, const std::string& salt, std::string* kek, std::string* verifier)
{
    // One derivation gives 48 bytes: the first 16 wrap the content key and are never stored, the
    // other 32 go into the entry to recognise the password. Wiping the buffer leaves only the
    // copies handed to the caller.
    unsigned char out[kBlock + kVerifier];
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          int(salt.size()), kKeyIterations, EVP_sm3(), int(sizeof out), out) != 1)
        throw std::runtime_error("key derivation failed");
    kek->assign(reinterpret_cast<char*>(out), kBlock);
    verifier->assign(reinterpret_cast<char*>(out) + kBlock, kVerifier);
    OPENSSL_cleanse(out, sizeof out);
}

// SM4-CBC over data; padded as PKCS#7 when pad is set. False when the input does not decipher.
bool sm4(bool encrypt, bool pad, const std::string& key, const unsigned char* iv, const unsigned char* data,
         size_t length, std::string* out)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        throw std::bad_alloc();
    // Padding adds at most one block: 20 bytes become 32, and 16 become 32 as well. The string is
    // cut to the real length at the end.
    out->assign(length + kBlock, '\0');
    int written = 0;
    int last = 0;
    bool ok = EVP_CipherInit_ex(ctx, EVP_sm4_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv,
                                encrypt ? 1 : 0) == 1;
    ok = ok && EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0) == 1;
    auto* dst = reinterpret_cast<unsigned char*>(&(*out)[0]);
    size_t done = 0;
    while (ok && done < length) {
        // OpenSSL takes the length as an int, so long input goes in pieces; the cipher context
        // carries the chaining from one to the next.
        const int chunk = int(std::min<size_t>(length - done, 1u << 30));
        ok = EVP_CipherUpdate(ctx, dst + written, &last, data + done, chunk) == 1;
        written += last;
        done += size_t(chunk);
    }
    // With padding on, deciphering checks it here, so a wrong key or damaged data usually shows
    // only at this last step.
    ok = ok && EVP_CipherFinal_ex(ctx, dst + written, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        // Part of the text may already be deciphered when a later step fails; it is wiped so that
        // no caller sees it.
        OPENSSL_cleanse(&(*out)[0], out->size());
        out->clear();
        return false;
    }
    out->resize(size_t(written + last));
    return true;
}

} // namespace

std::shared_ptr<Crypt> Crypt::create()
{
    // The new object has a known key but no users; addUser gives it its first entry.
    std::shared_ptr<Crypt> crypt(new Crypt);
    crypt->m_id = randomBytes(kBlock);
    crypt->m_key = randomBytes(kBlock);
    crypt->m_known = true;
    return crypt;
}

std::shared_ptr<Crypt> Crypt::parse(const char* data, size_t length)
{
    pugi::xml_document doc;
    if (!data || !doc.load_buffer(data, length))
        return nullptr;
    const pugi::xml_node entry = doc.child("Encryptions").child("Encryption");
    // The derivation always runs with kKeyIterations, so an entry written with another count could
    // not be unlocked and is refused here.
    if (!entry || std::string(entry.attribute("Cipher").value()) != kCipherName
        || entry.attribute("Iterations").as_int() != kKeyIterations)
        return nullptr;
    std::shared_ptr<Crypt> crypt(new Crypt);
    if (!fromHex(entry.attribute("ID").value(), kBlock, &crypt->m_id))
        return nullptr;
    for (pugi::xml_node node = entry.child("User"); node; node = node.next_sibling("User")) {
        User user;
        user.name = node.attribute("Name").value();
        user.owner = node.attribute("Owner").as_bool();
        // One malformed user rejects the whole entry, as does having no user or more than
        // kMaxUsers.
        if (!fromHex(node.attribute("Salt").value(), kSalt, &user.salt)
            || !fromHex(node.attribute("Verifier").value(), kVerifier, &user.verifier)
            || !fromHex(node.attribute("Key").value(), kWrapped, &user.wrapped))
            return nullptr;
        crypt->m_users.push_back(std::move(user));
        if (crypt->m_users.size() > kMaxUsers)
            return nullptr;
    }
    if (crypt->m_users.empty())
        return nullptr;
    // A package whose ID was unlocked or created with a user earlier in this process opens without
    // asking for the password again.
    crypt->m_known = cachedKey(crypt->m_id, &crypt->m_users, &crypt->m_key);
    return crypt;
}

std::string Crypt::serialise() const
{
    // Only salt, verifier and wrapped key are written for a user; the typed password and the plain
    // content key stay in memory.
    std::lock_guard<std::mutex> lock(m_mutex);
    pugi::xml_document doc;
    pugi::xml_node entry = doc.append_child("Encryptions").append_child("Encryption");
    entry.append_attribute("ID") = toHex(m_id).c_str();
    entry.append_attribute("Cipher") = kCipherName;
    entry.append_attribute("Iterations") = kKeyIterations;
    for (const User& user : m_users) {
        pugi::xml_node node = entry.append_child("User");
        node.append_attribute("Name") = user.name.c_str();
        node.append_attribute("Owner") = user.owner;
        node.append_attribute("Salt") = toHex(user.salt).c_str();
        node.append_attribute("Verifier") = toHex(user.verifier).c_str();
        node.append_attribute("Key") = toHex(user.wrapped).c_str();
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

bool Crypt::known() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_known;
}

std::string Crypt::key() const
{
    // Returns a copy, so the caller can go on using it after the lock is released.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_key;
}

bool Crypt::locksContent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Owner entries alone do not count; it takes at least one ordinary user.
    for (const User& user : m_users)
        if (!user.owner)
            return true;
    return false;
}

bool Crypt::hasUsers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_users.empty();
}

std::vector<Crypt::User> Crypt::users() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_users;
}

// Answers the index of the matching user or -1, and sets key only on a match. It takes no lock
// itself: callers hold m_mutex, which is not recursive.
int Crypt::match(const std::string& name, const std::string& password, bool owner, std::string* key) const
{
    bool named = false;
    // If no user of this kind has the name, it is ignored and the password is tried against all
    // users of the kind.
    for (const User& user : m_users)
        named = named || (user.owner == owner && user.name == name);
    // Every candidate costs one derivation, whether it fits or not.
    int found = -1;
    for (size_t i = 0; i < m_users.size(); ++i) {
        const User& user = m_users[i];
        if (user.owner != owner || (named && user.name != name))
            continue;
        std::string kek;
        std::string verifier;
        derive(password, user.salt, &kek, &verifier);
        // The test for an earlier match comes after the derivation on purpose, so the first fit
        // wins without shortening the loop. CRYPTO_memcmp likewise takes the same time wherever
        // the bytes differ.
        if (CRYPTO_memcmp(verifier.data(), user.verifier.data(), kVerifier) != 0 || found >= 0)
            continue;
        std::string plain;
        const auto* wrapped = reinterpret_cast<const unsigned char*>(user.wrapped.data());
        if (sm4(false, false, kek, wrapped, wrapped + kBlock, kBlock, &plain) && plain.size() == kBlock) {
            *key = plain;
            found = int(i);
        }
    }
    return found;
}

bool Crypt::unlock(const std::string& name, const std::string& password, bool owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string key;
    const int found = match(name, password, owner, &key);
    if (found < 0)
        return false;
    m_users[size_t(found)].typed = password;
    // A key already known, from create or the cache, is kept; the unwrapped one is used only when
    // there was none.
    if (!m_known) {
        m_key = key;
        m_known = true;
    }
    rememberKey(m_id, m_key, m_users[size_t(found)].salt, password);
    return true;
}

namespace {

// Builds a complete entry with a fresh salt and IV, so two users with the same password still get
// different verifiers and wrapped keys.
Crypt::User wrapFor(const std::string& name, const std::string& password, bool owner, const std::string& key)
{
    Crypt::User user;
    user.name = name;
    user.owner = owner;
    user.typed = password;
    user.salt = randomBytes(kSalt);
    std::string kek;
    derive(password, user.salt, &kek, &user.verifier);
    const std::string iv = randomBytes(kBlock);
    std::string wrapped;
    sm4(true, false, kek, reinterpret_cast<const unsigned char*>(iv.data()),
        reinterpret_cast<const unsigned char*>(key.data()), kBlock, &wrapped);
    user.wrapped = iv + wrapped;
    return user;
}

} // namespace

bool Crypt::addUser(const std::string& name, const std::string& password, bool owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The content key must be known to be wrapped for someone new. Staying within kMaxUsers keeps
    // the list one that parse accepts. Names may repeat; match then tries each user bearing the
    // name.
    if (!m_known || password.empty() || m_users.size() >= kMaxUsers)
        return false;
    m_users.push_back(wrapFor(name, password, owner, m_key));
    rememberKey(m_id, m_key, m_users.back().salt, password);
    return true;
}

bool Crypt::changePassword(const std::string& name, const std::string& oldPassword, const std::string& newPassword,
                           bool owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string key;
    const int found = match(name, oldPassword, owner, &key);
    if (found < 0 || !m_known)
        return false;
    // An empty new password removes the user, which is why addUser refuses empty ones.
    if (newPassword.empty()) {
        m_users.erase(m_users.begin() + found);
        return true;
    }
    // The stored name is kept, since match may have found the user by password alone under a
    // different name.
    m_users[size_t(found)] = wrapFor(m_users[size_t(found)].name, newPassword, owner, m_key);
    rememberKey(m_id, m_key, m_users[size_t(found)].salt, newPassword);
    return true;
}

std::string Crypt::encipher(const unsigned char* data, size_t length) const
{
    // The IV is drawn anew for each call and put in front: 20 bytes of data give 16 of IV and 32
    // of cipher text, 48 in all. key() takes m_mutex, so this must not be called with it held.
    const std::string iv = randomBytes(kBlock);
    std::string cipher;
    sm4(true, true, key(), reinterpret_cast<const unsigned char*>(iv.data()), data, length, &cipher);
    return iv + cipher;
}

bool Crypt::decipher(const unsigned char* data, size_t length, std::string* plain) const
{
    // The shortest valid input is the IV and one block, 32 bytes, which is what empty data
    // enciphers to. Input refused here leaves plain untouched, while a failure in sm4 clears it.
    if (!known() || length < 2 * kBlock || length % kBlock != 0)
        return false;
    return sm4(false, true, key(), data, data + kBlock, length - kBlock, plain);
}

} // namespace kestrum::ofd
