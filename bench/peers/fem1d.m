% The fem1d job in Octave, for bench/run.sh and bench/accuracy.sh.
%
%   octave-cli fem1d.m [n [all|x]]
%
% Assembles K and f of the n-element model (4 by default) in single
% precision, solves K x = f with a column-pivoting QR decomposition and
% prints the three blocks of fem1d's report, or with "x" only the solution
% block.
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

args = argv ();
n = 4;
if (numel (args) >= 1)
  n = str2double (args{1});
end
blocks = "all";
if (numel (args) >= 2)
  blocks = args{2};
end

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

if (strcmp (blocks, "all"))
  report ("Here is the matrix K:", K);
  report ("Here is the vector f:", f);
end
report ("The solution is:", x);
