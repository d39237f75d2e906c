// Permissions, OFD encryption entries and the signature service.
#pragma once

#include "collection.h"
#include "stream.h"
#include "values.h"

namespace nsKestrum {

// PDF permissions: the P word, -1 when unrestricted.
class IPDFSecurity : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x20, 0x01)
    virtual int32_t GetPermissions() = 0;
    // (null, null, false): true when the document has no permission password.
    // (owner, null, false): true when there is none or owner authenticates as the owner.
    virtual bool CheckPassword(IPDFByteString* owner, IPDFByteString* user, bool reserved) = 0;
    // How the document is encrypted: the method of its streams ("AES", "RC4", ...) and the key
    // length in bits; "" and 0 when it is not encrypted.
    virtual IPDFByteString* GetEncryptionMethod() = 0;
    virtual int32_t GetEncryptionKeyLength() = 0;
};

class IOFDUserInfo : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x20, 0x02)
    virtual bool IsOwner() = 0;
    // Known only when typed in this session; empty otherwise.
    virtual IPDFByteString* GetPassword() = 0;
};

class IOFDEncryptionInfo : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x20, 0x03)
    virtual IPDFReadOnlyCollection<IOFDUserInfo*>* GetUserInfos() = 0;
    virtual bool IsDecrypted() = 0;
    // owner: 0 open password, 1 permission password.
    virtual bool Decrypt(IPDFByteString* user, IPDFByteString* password, int owner) = 0;
    virtual void AddUser(IPDFByteString* user, IPDFByteString* password, int owner) = 0;
    virtual void ChangePassword(IPDFByteString* user, IPDFByteString* oldPassword, IPDFByteString* newPassword,
                                int owner) = 0;
};

// OFD permission kinds: 0 edit, 1 export, 2 print, 3 annotate, 4 sign, 5 watermark.
// Dates are "yyyy/MM/dd hh:mm:ss" local time; empty means no bound.
class IOFDSecurity : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x20, 0x04)
    virtual IPDFReadOnlyCollection<IOFDEncryptionInfo*>* GetEncryptions() = 0;
    virtual IOFDEncryptionInfo* CreateEncryption(int reserved) = 0;
    virtual bool IsPermitted(int kind) = 0;
    virtual void SetPermitted(int kind, bool permitted) = 0;
    virtual IPDFByteString* GetStartDate() = 0;
    virtual IPDFByteString* GetEndDate() = 0;
    virtual void SetStartDate(IPDFByteString* date) = 0;
    virtual void SetEndDate(IPDFByteString* date) = 0;
};

// One seal of the user's seal store.
class IOFDSeal : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x20, 0x06)
    virtual IPDFWideString* GetName() = 0;
    virtual IPDFWideString* GetGroupName() = 0;
    // The seal's picture file inside the store.
    virtual IPDFWideString* GetImagePath() = 0;
    // Passed back to Sign: the name of the seal's folder in the store.
    virtual IPDFByteString* GetId() = 0;
    // Points.
    virtual float GetWidth() = 0;
    virtual float GetHeight() = 0;
};

// Report of one signature, read from its signed value. Byte strings are UTF-8; dates are
// "yyyy-MM-dd hh:mm:ss" UTC.
class IOFDSealInfo : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x20, 0x07)
    virtual IPDFByteString* GetSealId() = 0;
    virtual IPDFByteString* GetVersion() = 0;
    virtual IPDFByteString* GetVendorId() = 0;
    virtual IPDFByteString* GetSealType() = 0;
    // Subject and serial number of each certificate of the seal.
    virtual IPDFByteString* GetCertificates() = 0;
    virtual IPDFByteString* GetValidFrom() = 0;
    virtual IPDFByteString* GetValidTo() = 0;
    virtual IPDFByteString* GetMakeDate() = 0;
    // The seal maker's signature algorithm: "SM2-with-SM3" for the seals this engine reads.
    virtual IPDFByteString* GetSignMethod() = 0;
    virtual IPDFWideString* GetSealName() = 0;
    // Subject of the seal maker's certificate (empty for a signature without a seal), as the
    // seal states it: offline verification checks the maker against no list of trusted makers.
    virtual IPDFWideString* GetSigner() = 0;
    // Subject of the certificate that made the signature: the seal's holder, or the signer of a
    // digital signature; empty when unknown.
    virtual IPDFWideString* GetSignedBy() = 0;
    // False for a digital signature that carries no seal: its report has no seal fields.
    virtual bool HasSeal() = 0;
};

// A cross-page seal being described: one seal, a part of it on each page.
class IOFDCrossPageSeal : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x20, 0x08)
    virtual void SetSeal(IPDFByteString* sealId) = 0;
    // place: where the whole seal lies on the 0-based page, {x0, x1, y0, y1} in page space
    // (points, y up); slice: the part of the seal shown there, in the same space.
    virtual void AddPage(int pageIndex, const float place[4], const float slice[4]) = 0;
};

// The seal store is a folder of the user's own (never the installation), mode 0700, holding
// one subfolder per seal. The subfolder's name is the seal id ([A-Za-z0-9_.-], not starting
// with a dot); it holds:
//   seal.esl     the seal, DER of the seal structure (version 4), with its picture
//   key.p8       the signer's SM2 private key, PKCS#8 encrypted with the seal's password
//                (PEM "ENCRYPTED PRIVATE KEY" or DER); unencrypted keys are refused
//   cert.pem     the signer's X.509 certificate (PEM or DER), SM2 with SM3
//   picture.png  the seal's picture for previews (also .jpg, .bmp or .gif)
//   group.txt    optional, UTF-8: the group the seal is listed under (else the signer's name)
// Folders missing a part or whose seal does not parse are not listed.
//
// Signatures are addressed by a positive number, the decimal "SignId" of their stamps: an ID
// the file writes as a number keeps it, other IDs ("s001") get numbers of their own for the
// session; the file keeps the IDs as written.
//
// Rectangles are {x0, x1, y0, y1} in page space (points, y up). Signing changes the working
// copy; the caller saves it. Error and report texts are for the user, as they are.
// GetSignError's text when the seal's password was wrong.
constexpr const char* kSealPasswordWrong = "印章密码错误";
// GetVerifyError's text when the verification was cancelled.
constexpr const char* kVerifyCancelledText = "验证已取消";
// GetLaterChanges's bits: the later revisions took signatures they added out again, changed the
// document information, changed the catalog's metadata.
constexpr int kLaterSignaturesRemoved = 1;
constexpr int kLaterInfoChanged = 2;
constexpr int kLaterMetadataChanged = 4;

class IOFDSignatureService : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x20, 0x05)
    // Takes the user's seal store folder (see above); called after every open.
    virtual void Initialize(IPDFWideString* storeFolder) = 0;
    // No online verification service: false.
    virtual bool IsOnline() = 0;
    virtual bool HasSignatures() = 0;
    virtual IPDFReadOnlyCollection<IOFDSeal*>* GetSeals() = 0;
    // The password of the seal's key for the next Sign or SignCrossPage with that seal; the
    // engine forgets it after that attempt, whatever its outcome. The caller asks the user for
    // it each time: a seal never signs without its password.
    virtual void SetSealPassword(IPDFByteString* sealId, IPDFByteString* password) = 0;
    // Adds a stamp annotation (subtype 17, custom value "SignId") as the page's last and signs
    // the document with the seal; w or h <= 0 takes the seal's size. False: GetSignError tells.
    virtual bool Sign(int pageIndex, const float rect[4], IPDFByteString* sealId) = 0;
    // Why the last signing with that seal failed; empty when it did not. A password that does
    // not open the seal's key gives exactly kSealPasswordWrong.
    virtual IPDFWideString* GetSignError(IPDFByteString* sealId) = 0;
    virtual IOFDCrossPageSeal* CreateCrossPageSeal() = 0;
    // One signature with a stamp on each page described.
    virtual bool SignCrossPage(IOFDCrossPageSeal* seal) = 0;
    // signId -1: every signature. Online verification is not available (false, with a text).
    // Each distinct part is checked once, and a verification refuses more than a bound of
    // bytes to check. It may run on any thread: the document stays usable from other threads
    // while the parts are hashed.
    virtual bool Verify(bool online, int signId) = 0;
    // Progress (bytes checked) for the next Verify, which forgets it afterwards; cancelling it
    // ends that verification with kVerifyCancelledText. Called on the verifying thread.
    virtual void SetVerifyProgress(IPDFProgress* progress) = 0;
    // Why the last verification of signId failed, naming the signature and the failing
    // reference or step; empty when it did not.
    virtual IPDFWideString* GetVerifyError(int signId) = 0;
    // After a Verify of signId that succeeded: the package paths of the parts some verified
    // signature does not cover, one a line, whose changes went unchecked; null when the
    // signatures cover every part (the signature list and the signatures' own files aside).
    virtual IPDFWideString* GetUncoveredParts(int signId) = 0;
    virtual IOFDSealInfo* GetSealInfo(int signId) = 0;
    // Takes the signature and all its stamps out of the working copy.
    virtual bool RemoveSignature(int signId) = 0;
    // Whether a signature of the document references the part that holds the document's
    // information (its dates): changing that information, as a save's modification date would,
    // makes the signature fail. True also when the signatures cannot all be read.
    virtual bool CoversDocInfo() = 0;
    // The IDs, one a line, of the signatures that another signature would make fail: they
    // reference a part signing changes (the signature list, or the package's OFD.xml when signing
    // makes the list); "?" stands for a signature that could not be read. Null when none would.
    // For asking the user before signing.
    virtual IPDFWideString* GetSignaturesBrokenBySigning() = 0;
    // After a Verify of signId that succeeded: how many revisions of a PDF were saved after
    // the verified signature (after the first one for -1), each of them only adding other
    // signatures (their fields, widgets and seal stamps) or taking such later ones out again,
    // and changing the document information or metadata (GetLaterChanges says which); 0 when
    // none.
    virtual int GetLaterRevisions(int signId) = 0;
    // After a Verify of signId that succeeded: the signatures those revisions added that are
    // still there, one a line, each its number, the name its signer's certificate gives (control,
    // bracket and quote characters written as their codes, cut to a length), the 1-based pages
    // that show it (comma-separated, none when no page does) and 1 when it carries a seal its
    // signer holds, else 0 (its name then checked by nothing), separated by tabs; null when there
    // are none. A signature without the engine's id is numbered after every id in use.
    virtual IPDFWideString* GetLaterSignatures(int signId) = 0;
    // After a Verify of signId that succeeded: what else those revisions did, as kLater… bits;
    // 0 when they only added signatures (or there are none).
    virtual int GetLaterChanges(int signId) = 0;
};

} // namespace nsKestrum
