/*
 * serve_admission.h - how many connections `orvane serve` serves at once, in
 * all and per client address. A connection is admitted or refused as it is
 * taken up; an admitted one holds its place until its Ticket goes.
 *
 * Thread-safe: the connection threads admit and release concurrently.
 */
#ifndef ORVANE_TOOL_SERVE_ADMISSION_H
#define ORVANE_TOOL_SERVE_ADMISSION_H

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

class Admission {
public:
    Admission(size_t total, size_t perAddress) : total_(total), perAddress_(perAddress) {}

    /* A place for one connection of address, released by its destructor. */
    class Ticket {
    public:
        Ticket(Admission* owner, std::string address) : owner_(owner), address_(std::move(address)) {}
        Ticket(Ticket&& other) noexcept : owner_(other.owner_), address_(std::move(other.address_)) { other.owner_ = nullptr; }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();
        bool admitted() const { return owner_ != nullptr; }

    private:
        Admission* owner_;
        std::string address_;
    };

    /* A ticket that is not admitted when either bound is reached. */
    Ticket admit(const std::string& address);

    /* Connections refused so far. */
    unsigned long refused() const;

private:
    void release(const std::string& address);

    const size_t total_, perAddress_;
    mutable std::mutex mutex_;
    size_t open_ = 0;
    std::map<std::string, size_t> byAddress_;
    unsigned long refused_ = 0;
};

#endif
