#pragma once

// Internal helpers of the database layer over the Firebird object-oriented API.

#include <firebird/Interface.h>

#include <utility>

namespace tallyra::db::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();
Firebird::IProvider* provider();

// The status of calls whose failure is an error. Every API call made with it raises a DbError
// (the database's text, error code and SQLSTATE) as soon as it fails, so no call site checks
// a status by hand.
class Status final : public Firebird::BaseStatusWrapper<Status> {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Status* get() { return this; }

    // Called by the API after every call.
    static void checkException(Status* status);
};

// The status of clean-up calls (closing, freeing, rolling back), which must not raise: the
// caller asks failed() and lets the handle go either way.
class QuietStatus final {
public:
    QuietStatus();
    ~QuietStatus();
    QuietStatus(const QuietStatus&) = delete;
    QuietStatus& operator=(const QuietStatus&) = delete;

    Firebird::CheckStatusWrapper* get() { return &m_wrapper; }
    bool failed() const { return m_wrapper.getState() & Firebird::IStatus::STATE_ERRORS; }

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

    // Ends the handle with `close` (close, free, commit, rollback, detach): the API releases it
    // when that succeeds; when it fails the handle is released here. Never raises.
    template <class Close> void finish(Close close) noexcept {
        if (!m_p)
            return;
        QuietStatus status;
        close(m_p, status.get());
        if (status.failed())
            reset();
        else
            detach();
    }

private:
    T* m_p = nullptr;
};

} // namespace tallyra::db::fb
