/*
 * Loads seals from a folder store with one subfolder per seal id, and opens their private keys.
 * findSeal reads and checks one seal and fills a StoredSeal; listSeals scans the directory and
 * keeps the ids that findSeal accepts. openSealKey takes a StoredSeal from either, goes back to
 * its folder for the key file and compares the key with the certificate already loaded. Nothing is
 * kept between calls, and findSeal and openSealKey explain a failure through why.
 */
#include "seal-store.h"

#include <kestrum/security.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace kestrum {

namespace {

// 16u << 20 is 16,777,216 bytes; the size is tested against it before a buffer is allocated.
constexpr size_t kMaxStoreFile = 16u << 20;
constexpr size_t kMaxSeals = 1000;

// Succeeds only when the whole size reported by stat was read. An empty regular file succeeds with
// empty text; a short read returns false with the partial bytes left in out.
bool readSmallFile(const std::string& path, std::string* out)
{
    out->clear();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxStoreFile)
        return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out->resize(size_t(st.st_size));
    const size_t n = out->empty() ? 0 : std::fread(&(*out)[0], 1, out->size(), f);
    std::fclose(f);
    out->resize(n);
    return n == size_t(st.st_size);
}

bool exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The id becomes a folder name below the store, so it may hold no slash, and refusing a leading
// dot also rules out "." and "..". For example "seal-01.a" passes and "a/b" does not.
bool validId(const std::string& id)
{
    if (id.empty() || id.size() > 128 || id[0] == '.')
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-';
    });
}

std::string trimmedText(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

constexpr float kPointsPerMm = 72.0f / 25.4f;

} // namespace

bool findSeal(const std::string& store, const std::string& id, StoredSeal* out, std::string* why)
{
    if (store.empty()) {
        *why = "没有可用的印章库";
        return false;
    }
    if (!validId(id)) {
        *why = "印章标识无效";
        return false;
    }
    // Filled locally and moved to out at the very end, so a failing call leaves the caller's
    // object as it was.
    StoredSeal seal;
    seal.id = id;
    seal.folder = store + "/" + id;
    std::string certText;
    if (!readSmallFile(seal.folder + "/seal.esl", &seal.sealDer) || !readSmallFile(seal.folder + "/cert.pem", &certText) ||
        !exists(seal.folder + "/key.p8")) {
        *why = "印章 " + id + " 不完整：缺少印章、证书或密钥文件";
        return false;
    }
    std::string part;
    if (!ofd::parseSeal(reinterpret_cast<const unsigned char*>(seal.sealDer.data()), seal.sealDer.size(), &seal.seal,
                        &part)) {
        *why = "印章 " + id + " 已损坏：" + part + "无法读取";
        return false;
    }
    if (!ofd::sealMakerSignatureHolds(seal.seal)) {
        *why = "印章 " + id + " 已损坏：制章人签名不符";
        return false;
    }
    X509Ptr cert = readCertificate(certText);
    if (!cert) {
        *why = "印章 " + id + " 的证书无法读取";
        return false;
    }
    // With a null pointer i2d_X509 allocates the buffer itself, which is why it is released with
    // OPENSSL_free after the copy.
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert.get(), &der);
    if (n <= 0) {
        *why = "印章 " + id + " 的证书无法读取";
        return false;
    }
    seal.certificate.assign(reinterpret_cast<const char*>(der), size_t(n));
    OPENSSL_free(der);
    // The key signs for the seal only when its certificate is one the seal lists.
    if (!ofd::sealListsCertificate(seal.seal, seal.certificate)) {
        *why = "印章 " + id + " 的证书不是印章所载的证书";
        return false;
    }
    seal.name = seal.seal.name;
    // A missing or blank group.txt is no error: the certificate's common name stands in.
    std::string group;
    seal.group = readSmallFile(seal.folder + "/group.txt", &group) && !trimmedText(group).empty()
        ? trimmedText(group)
        : commonNameOf(cert.get());
    // The first name found wins, so a PNG goes before a JPEG; with no picture imagePath stays
    // empty and the seal still loads.
    for (const char* picture : {"picture.png", "picture.jpg", "picture.bmp", "picture.gif"})
        if (exists(seal.folder + "/" + picture)) {
            seal.imagePath = seal.folder + "/" + picture;
            break;
        }
    // Each side falls back to 40 mm on its own; 40 * 72 / 25.4 gives about 113.4 points.
    const float w = seal.seal.picture.width > 0 ? seal.seal.picture.width : 40;
    const float h = seal.seal.picture.height > 0 ? seal.seal.picture.height : 40;
    seal.width = w * kPointsPerMm;
    seal.height = h * kPointsPerMm;
    *out = std::move(seal);
    return true;
}

std::vector<StoredSeal> listSeals(const std::string& store)
{
    std::vector<StoredSeal> seals;
    DIR* dir = store.empty() ? nullptr : opendir(store.c_str());
    if (!dir)
        return seals;
    std::vector<std::string> ids;
    while (dirent* e = readdir(dir)) {
        if (validId(e->d_name) && ids.size() < kMaxSeals)
            ids.emplace_back(e->d_name);
    }
    closedir(dir);
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
        StoredSeal seal;
        std::string why;
        if (findSeal(store, id, &seal, &why))
            seals.push_back(std::move(seal));
    }
    return seals;
}

PkeyPtr openSealKey(const StoredSeal& seal, const std::string& password, std::string* why)
{
    std::string bytes;
    if (!readSmallFile(seal.folder + "/key.p8", &bytes)) {
        *why = "印章 " + seal.id + " 的密钥无法读取";
        return nullptr;
    }
    X509_SIG* wrapped = nullptr;
    BIO* bio = BIO_new_mem_buf(bytes.data(), int(bytes.size()));
    // PEM text starts with dashes, anything else is read as DER. Both readers expect the encrypted
    // PKCS#8 envelope, so a plain key leaves wrapped null.
    if (bio && bytes.compare(0, 5, "-----") == 0)
        wrapped = PEM_read_bio_PKCS8(bio, nullptr, nullptr, nullptr);
    else if (bio)
        wrapped = d2i_PKCS8_bio(bio, nullptr);
    BIO_free(bio);
    if (!wrapped) {
        *why = "印章 " + seal.id + " 的密钥未加密或已损坏，不能使用";
        return nullptr;
    }
    if (password.empty()) {
        X509_SIG_free(wrapped);
        *why = "请输入印章密码";
        return nullptr;
    }
    PKCS8_PRIV_KEY_INFO* info = PKCS8_decrypt(wrapped, password.data(), int(password.size()));
    X509_SIG_free(wrapped);
    // EVP_PKCS82PKEY builds a separate key, so info can be freed right after; a failed decryption
    // leaves info null and therefore key null.
    PkeyPtr key(info ? EVP_PKCS82PKEY(info) : nullptr);
    PKCS8_PRIV_KEY_INFO_free(info);
    if (!key) {
        *why = nsKestrum::kSealPasswordWrong;
        return nullptr;
    }
    X509Ptr cert = readCertificate(seal.certificate);
    // EVP_PKEY_eq answers 1 for a match, while 0 and negative values mean different or not
    // comparable. The public key is borrowed from cert and must not be freed.
    if (!cert || EVP_PKEY_eq(X509_get0_pubkey(cert.get()), key.get()) != 1) {
        *why = "印章 " + seal.id + " 的密钥与证书不符";
        return nullptr;
    }
    return key;
}

} // namespace kestrum
