// Folder library anchor; real sources replace it.
namespace csiu_dataclient_anchor {
int unused = 0;
}
