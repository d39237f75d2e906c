#pragma once

#include <kestrum/base.h>
#include <kestrum/stream.h>

#include <QByteArray>

// The engine's byte buffer over a caller's QByteArray, which it neither copies nor frees: the
// array must outlive every use of the buffer.
class PDFBuffer : public nsKestrum::CPdfUnknown<nsKestrum::IPDFBuffer> {
public:
    explicit PDFBuffer(QByteArray* bytes) : m_bytes(bytes) {}

    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    uint8_t* GetData() override { return reinterpret_cast<uint8_t*>(m_bytes->data()); }
    uint64_t GetSize() override { return uint64_t(m_bytes->size()); }

private:
    QByteArray* m_bytes; // not owned
};
