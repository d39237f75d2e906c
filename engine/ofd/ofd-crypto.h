// Encryption of an OFD package: one Encryptions.xml entry at the root lists the users; each
// user's password derives (PBKDF2 over HMAC-SM3, salted, fixed iteration count) a key that wraps
// the package's SM4 content key and a verifier that tells a right password from a wrong one.
// Every other entry is stored as a random IV followed by its SM4-CBC ciphertext.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrum::ofd {

constexpr const char* kEncryptionsEntry = "Encryptions.xml";
constexpr int kKeyIterations = 20000;

class Crypt {
public:
    struct User {
        std::string name;
        bool owner = false;
        std::string salt;     // 16 bytes
        std::string verifier; // 32 bytes
        std::string wrapped;  // IV and the wrapped content key, 32 bytes
        std::string typed;    // the password typed in this process, never stored
    };

    // A new entry with a fresh identity and content key, known from the start.
    static std::shared_ptr<Crypt> create();
    // The stored entry; null when it is not a well-formed entry of this format with users.
    static std::shared_ptr<Crypt> parse(const char* data, size_t length);
    std::string serialise() const;

    // The content key is known: made here, unwrapped by a password, or learned earlier by the process.
    bool known() const;
    std::string key() const;
    // Whether the package's entries are enciphered: some user holds an open password.
    bool locksContent() const;
    bool hasUsers() const;
    std::vector<User> users() const;

    // Unwraps the content key with a password of the kind asked (owner: permission password),
    // trying the named users of that kind, or all of them when none has the name. The key and the
    // password are remembered process-wide.
    bool unlock(const std::string& name, const std::string& password, bool owner);
    bool addUser(const std::string& name, const std::string& password, bool owner);
    // Re-wraps the key for the user whose old password fits; an empty new password drops the user.
    bool changePassword(const std::string& name, const std::string& oldPassword, const std::string& newPassword,
                        bool owner);

    // Entry bytes enciphered with the content key: a random IV, then the padded ciphertext.
    std::string encipher(const unsigned char* data, size_t length) const;
    // Plain bytes of an enciphered entry; false when cut, not whole blocks or badly padded.
    bool decipher(const unsigned char* data, size_t length, std::string* plain) const;

private:
    Crypt() = default;
    // Index of the user whose password fits, -1 when none; the key is unwrapped into *key.
    int match(const std::string& name, const std::string& password, bool owner, std::string* key) const;

    mutable std::mutex m_mutex;
    std::string m_id; // 16 random bytes, kept through rewrites and renames: the key cache's key
    std::string m_key;
    bool m_known = false;
    std::vector<User> m_users;
};

} // namespace kestrum::ofd
