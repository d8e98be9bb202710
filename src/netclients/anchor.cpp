// Folder library anchor; real sources replace it.
namespace csiu_netclients_anchor { int unused = 0; }
