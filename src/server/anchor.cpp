// Folder library anchor; real sources replace it.
namespace csiu_server_anchor { int unused = 0; }
