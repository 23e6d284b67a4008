/*
 * proxy_sessions.h - the store each live FRUContainerProxy was opened on.
 *
 * The client interface's proxy has no data members (qeld_client.h): a
 * program built against that header allocates it at its declared size, so
 * the stand-in keeps a proxy's state here, keyed by the proxy's address,
 * entered by its constructor and removed by its destructor. Two live
 * proxies never share an address, so an address names one proxy from its
 * construction to its destruction.
 *
 * Thread safety: any thread may open, look up and close at once; a lookup
 * takes no lock and writes nothing shared. Nothing allocates while fewer
 * than kProxySessionSlots proxies live; beyond that a session takes a node
 * of the heap, and a proxy for which none could be had is refused at every
 * call (QELD_NO_SPACE). No exception leaves these functions.
 */
#ifndef QELD_PROXY_SESSIONS_H
#define QELD_PROXY_SESSIONS_H

namespace qeld {
namespace detail {

class ContainerStore;

constexpr unsigned kProxySessionSlots = 4096;

/* What a lookup finds for a proxy. */
struct ProxySession {
    bool known;            /* false: no room was had for it */
    ContainerStore* store; /* null: opened with another object id */
};

void openProxySession(const void* proxy, ContainerStore* store);
void closeProxySession(const void* proxy);
ProxySession proxySession(const void* proxy);

} // namespace detail
} // namespace qeld

#endif
