// Folder library anchor; real sources replace it.
namespace csiu_app_anchor { int unused = 0; }
