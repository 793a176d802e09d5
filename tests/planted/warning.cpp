// Planted for the gates that make warnings errors: with FEM1D_PLANTED_WARNING
// defined, a double is narrowed to a float without a cast, which the
// project's warnings (-Wconversion; /W4 with MSVC) report, so that a gate's
// build fails on it. Without it, the file is free of warnings and builds.
float narrowed(double x)
{
#ifdef FEM1D_PLANTED_WARNING
  return x;
#else
  return static_cast<float>(x);
#endif
}
