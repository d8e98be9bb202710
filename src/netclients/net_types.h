#pragma once
// Enumerations shared by the TCP client base and the clients on it.

// What a client reports through OnStatus.
enum TNetStatus {
    hsResolving,
    hsConnecting,
    hsConnected,
    hsDisconnecting,
    hsDisconnected,
    hsStatusText,
    ftpTransfer,
    ftpReady,
    ftpAborted
};

// The direction a progress ("work") event counts.
enum TWorkMode { wmRead, wmWrite };

// What a line read does with a line longer than MaxLineLength.
enum TNetMaxLineAction { maException, maSplit };
