# cpython-agrees
class Point:
    count = 0
    def __init__(self, x, y):
        self.x, self.y = x, y
        Point.count += 1
    def __repr__(self):
        return f"Point({self.x}, {self.y})"
    def __add__(self, other):
        return Point(self.x + other.x, self.y + other.y)
    def __eq__(self, other):
        return (self.x, self.y) == (other.x, other.y)
    @property
    def norm2(self):
        return self.x ** 2 + self.y ** 2
    @classmethod
    def origin(cls):
        return cls(0, 0)
    @staticmethod
    def kind():
        return "point"

p = Point(1, 2) + Point(3, 4)
print(p, p.norm2, Point.origin(), Point.kind(), Point.count, p == Point(4, 6))

class Point3(Point):
    def __init__(self, x, y, z):
        super().__init__(x, y)
        self.z = z
    def __repr__(self):
        return "3" + super().__repr__()

q = Point3(1, 2, 3)
print(q, q.z, isinstance(q, Point), issubclass(Point3, Point), type(q).__name__)

class Seq:
    def __init__(self, n):
        self.n = n
    def __len__(self):
        return self.n
    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError
        return i * i

s = Seq(4)
print(s[2], list(s), 9 in s, 5 in s)

class Base:
    def hello(self):
        return "base " + self.name()
    def name(self):
        return "Base"

class Child(Base):
    def name(self):
        return "Child"

print(Child().hello(), Base().hello())
