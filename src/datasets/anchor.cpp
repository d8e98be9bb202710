// Folder library anchor; real sources replace it.
namespace csiu_datasets_anchor { int unused = 0; }
