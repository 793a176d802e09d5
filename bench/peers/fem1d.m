% The built-in fem1d job in Octave, for bench/run.sh.
%
% Assembles K and f of the 4-element model in single precision, solves
% K x = f with a column-pivoting QR decomposition and prints the three
% blocks of fem1d's report.
1;

function report (label, M)
  % Prints M right-aligned in general format, one row a line.
  text = arrayfun (@(v) sprintf ("%g", v), M, "UniformOutput", false);
  width = max (cellfun (@numel, text(:)));
  printf ("%s\n", label);
  for r = 1:rows (M)
    printf ("%s\n", strjoin (cellfun (@(t) sprintf ("%*s", width, t),
                                      text(r, :), "UniformOutput", false), " "));
  end
end

n = 4;
h = single (n);
d = -h;
p = 10;

K = zeros (n + 1, "single");
K(1, 1) = 1;                     % the unit row pins node 0
for i = 2:n
  K(i, i-1:i+1) = [d, 2*h, d];
end
K(n+1, n:n+1) = [d, h];          % the last node belongs to one element

f = zeros (n + 1, 1, "single");
f(n+1) = p / (2 * h);

[Q, R, P] = qr (K);              % K P = Q R
x = P * (R \ (Q' * f));

report ("Here is the matrix K:", K);
report ("Here is the vector f:", f);
report ("The solution is:", x);
