#pragma once

// Internal helpers of the database layer over the Firebird object-oriented API.

#include <firebird/Interface.h>

#include <utility>

namespace tallyra::db::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();
Firebird::IProvider* provider();

// A status vector whose check() turns any error into a DbError with the database's text.
class Status final {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Firebird::CheckStatusWrapper* get() { return &m_wrapper; }
    operator Firebird::CheckStatusWrapper*() { return &m_wrapper; }
    void check();
    void clear() { m_wrapper.clearException(); }

private:
    Firebird::IStatus* m_status;
    Firebird::CheckStatusWrapper m_wrapper;
};

// Owner of a reference-counted interface (attachment, transaction, statement, result set,
// blob, metadata): release() on destruction unless the handle was closed by an API call
// that already released it.
template <class T> class Ref final {
public:
    Ref() = default;
    explicit Ref(T* p)
        : m_p(p) {}
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept
        : m_p(std::exchange(o.m_p, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            reset();
            m_p = std::exchange(o.m_p, nullptr);
        }
        return *this;
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset(T* p = nullptr) noexcept {
        if (m_p)
            m_p->release();
        m_p = p;
    }
    // Forget the pointer without releasing it (after a successful close/commit/detach,
    // which release the interface themselves).
    T* detach() noexcept { return std::exchange(m_p, nullptr); }

private:
    T* m_p = nullptr;
};

} // namespace tallyra::db::fb
