#pragma once
// TRdaCustomClientSocket: the event-driven client socket component under the data client.
// Active/Address/Host/Port behave like the desktop framework's socket component: setting
// Active starts an asynchronous connect; Active itself becomes true only when the connect
// notification arrives and false on the disconnect notification. All notifications arrive on
// the GUI thread's event loop.
#include <functional>
#include <memory>
#include <string>

#include "platform/async_socket.h"
#include "platform/exception.h"

class ESocketError : public Exception {
  public:
    using Exception::Exception;
};

enum TClientType { ctNonBlocking, ctBlocking };

// Where a connect goes.
struct TRdaSocketEndpoint {
    std::string host;
    int port = 0;
};

enum TSocketEvent {
    seLookup,
    seConnecting,
    seConnect,
    seDisconnect,
    seListen,
    seAccept,
    seWrite,
    seRead
};

class TRdaCustomClientSocket {
  public:
    using TSocketNotifyEvent = std::function<void(TRdaCustomClientSocket* sender)>;
    using TSocketErrorEvent = std::function<void(TRdaCustomClientSocket* sender, int& errorCode)>;

    TRdaCustomClientSocket();
    virtual ~TRdaCustomClientSocket();
    TRdaCustomClientSocket(const TRdaCustomClientSocket&) = delete;
    TRdaCustomClientSocket& operator=(const TRdaCustomClientSocket&) = delete;

    bool Active() const { return active_; }
    // True starts an asynchronous connect to Host (when set) or Address on Port; false
    // disconnects. Neither changes Active at once: the notifications do.
    void SetActive(bool value);

    const std::string& Address() const { return address_; }
    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    // Raise ESocketError "Can't change value while socket is active" on an active socket,
    // unless the value is the current one (texts compared without regard to case).
    void SetAddress(const std::string& value);
    void SetHost(const std::string& value);
    void SetPort(int value);
    // Accepted, never read: the port is always given by number.
    std::string Service;
    TClientType ClientType = ctNonBlocking;
    // Set while the owner applies stored settings; property checks are off then.
    bool Loading = false;

    TSocketNotifyEvent OnLookup;
    TSocketNotifyEvent OnConnecting;
    TSocketNotifyEvent OnConnect;
    TSocketNotifyEvent OnDisconnect;
    TSocketNotifyEvent OnRead;
    TSocketNotifyEvent OnWrite;
    TSocketErrorEvent OnError;

  protected:
    // Runs after the component's own processing of a notification (Active, the On... events).
    virtual void HandleSocketEvent(TSocketEvent event) {}
    // Gets the socket error code; may set it to 0 to keep the component from raising its own
    // "Asynchronous socket error %d". The default hands it to OnError.
    virtual void HandleSocketError(int& errorCode);
    // How long a connect attempt may stay unanswered before it ends as error 10060; 0 leaves it
    // to the platform.
    virtual int ConnectTimeLimitMs() const { return 0; }
    // Where a connect goes: Host (or Address when Host is empty) on Port, unless a subclass
    // sends the connection elsewhere (to a web proxy). May raise when there is nowhere to go;
    // no connect is started then.
    virtual TRdaSocketEndpoint ConnectEndpoint() { return NamedEndpoint(); }
    // Host (or Address when Host is empty) on Port.
    TRdaSocketEndpoint NamedEndpoint() const { return {host_.empty() ? address_ : host_, port_}; }

    platform::AsyncSocket& Connection() { return *connection_; }
    // Closes the connection outright, with no further notification; Active becomes false.
    void CloseOutright();
    // Ends the connection and reports its end now (OnDisconnect, then HandleSocketEvent), not
    // from the event loop: for a caller that connects again straight after. A connect asked
    // for while the end is still to be reported does nothing, the socket still being Active.
    void DisconnectAtOnce();

  private:
    void CheckInactive();
    void Notify(TSocketEvent event);
    void NotifyError(int& errorCode);

    std::unique_ptr<platform::AsyncSocket> connection_;
    bool active_ = false;
    std::string address_;
    std::string host_;
    int port_ = 0;
};
