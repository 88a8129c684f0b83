// The page's brand: colours, type faces and the hard shadows of its cards.
/** @type {import('tailwindcss').Config} */
export default {
  content: ['./demo/index.html', './src/**/*.js'],
  theme: {
    extend: {
      colors: {
        brand: {
          bg: '#F4F3EF',
          black: '#1E232A',
          pink: '#2563EB',
          yellow: '#D97706',
          cyan: '#0284C7',
          purple: '#0F172A',
          gray: '#E5E4DE',
          text: '#1E232A',
        },
      },
      fontFamily: {
        heading: ['Outfit', 'sans-serif'],
        body: ['Inter', 'sans-serif'],
      },
      boxShadow: {
        brutal: '4px 4px 0px 0px #1E232A',
        'brutal-sm': '2px 2px 0px 0px #1E232A',
        'brutal-hover': '6px 6px 0px 0px #1E232A',
      },
    },
  },
  plugins: [],
};
