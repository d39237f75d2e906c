// Permissions, OFD encryption entries and the signature service.
#pragma once

#include "collection.h"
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

class IOFDSignatureService : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x20, 0x05)
    // Locates the seal store below the installation folder.
    virtual void Initialize(IPDFWideString* installFolder) = 0;
    virtual bool IsOnline() = 0;
    virtual bool HasSignatures() = 0;
};

} // namespace nsKestrum
