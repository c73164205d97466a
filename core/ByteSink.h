#pragma once
// Where an encoder puts its bytes, in order. A false write means the bytes went nowhere
// and the encoder should stop; the sink keeps the reason.

#include <cstddef>
#include <string>

namespace lumivex {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write(const void* data, std::size_t size) = 0;
};

// The bytes in memory (for tests and for callers that want the whole file).
class StringSink : public ByteSink {
public:
    bool write(const void* data, std::size_t size) override
    {
        m_bytes.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string& bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

} // namespace lumivex
