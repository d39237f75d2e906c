// The state word an open document keeps about itself.
#pragma once

#include <QtGlobal>

struct DocumentStateFlags {
    // Bits of the state word.
    enum StateFlag : quint32 {
        NewDocument = 0x40,
        Saving = 0x80,
        Clean = 0x100,
        Changed = 0x200,
        InputBlocked = 0x400,
        ModifiedOutside = 0x800,
        Cancelled = 0x1000,
        AutoSaved = 0x4000,
        Discarded = 0x8000,
        Reopening = 0x10000,
        Replacing = 0x20000,
    };
};

class DocumentState : public DocumentStateFlags {
public:
    quint32 word() const { return m_word; }
    void assign(quint32 word) { m_word = word; }
    bool has(quint32 bits) const { return m_word & bits; }
    void set(quint32 bits, bool on)
    {
        if (on)
            m_word |= bits;
        else
            m_word &= ~bits;
    }
    // Saving and InputBlocked together.
    void setSaving(bool saving) { set(Saving | InputBlocked, saving); }

private:
    quint32 m_word = 1;
};
