// Keeps the support library non-empty before shared fixtures exist.
namespace csiu_test_support_placeholder {
int unused = 0;
}
